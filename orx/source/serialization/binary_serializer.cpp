/*
 * Writes objects described by MetaInfo into a compact binary form and reads them back. Write and
 * Read handle the header, set up a BinaryContext and run walker_ between its Begin and End calls;
 * the walker builds on SerializerBase and supplies the byte-level operations. Child contexts share
 * one OutputBuffer or InputCursor, and each framed object narrows the cursor's limit while it is
 * read. That limit decides whether a field is missing, damaged or to be skipped. The entry points
 * around Write and Read check arguments, settle who owns the buffer and contain exceptions.
 */
#include "binary_serializer.h"

#include <cstring>

#include "binary_serialization_error.h"
#include "orx/exception.h"

namespace orx {

namespace {

constexpr const char* kBinarySerializerSource = "binary_serializer";
// These tell the precondition checks apart when passed to CheckFailedException with
// kBinarySerializerSource. They are fixed numbers, not __LINE__, so moving code does not change
// what is reported.
constexpr int kModeCheckLine = 29;
constexpr int kBufferCheckLine = 41;
constexpr int kDataCheckLine = 73;

// The cast is unchecked, so each context handed to a BinaryWalker method must really be a
// BinaryContext, as those made by Write, Read and ChildOf are.
BinaryContext& Binary(SerializationContext& context) { return static_cast<BinaryContext&>(context); }

// Decides whether an object has a four-byte size in front of it. Writer and reader must get the
// same answer, or the reader takes field bytes for a size. kNoFrames wins over kAbsoluteFrames;
// without either flag, nested objects are framed and the outermost one is not.
bool Framed(const BinaryContext& context, bool nested)
{
    return (nested || (context.flags & binary_flags::kAbsoluteFrames)) &&
           !(context.flags & binary_flags::kNoFrames);
}

bool Compatibility(const BinaryContext& context)
{
    return (context.flags & binary_flags::kCompatibility) != 0;
}

// A child context for one object level: the same medium and flags.
BinaryContext ChildOf(BinaryContext& parent, const MetaInfo* descriptor)
{
    // Output, input and failures are copied as pointers, so the child moves the same cursor and
    // adds to the same failure chain. The marks that describe one level, such as
    // ended_at_field_start and input_lost, are not copied and start from their defaults.
    BinaryContext child;
    child.parent = &parent;
    child.descriptor = descriptor;
    child.failures = parent.failures;
    child.output = parent.output;
    child.input = parent.input;
    child.flags = parent.flags;
    child.depth = parent.depth;
    return child;
}

// ---- writing ----

result_t PutVarint(OutputBuffer& out, std::uint64_t value)
{
    // Ten groups of seven bits cover all 64 bits. The loop collects the low group first, and the
    // do-while makes zero still produce one byte.
    std::uint8_t groups[10];
    int count = 0;
    do {
        groups[count++] = static_cast<std::uint8_t>(value & 0x7F);
        value >>= 7;
    } while (value);
    // The groups go out highest first, with the top bit set on each byte but the last. For 300 the
    // groups are 0x2C and 0x02, so the output is 0x82 0x2C. GetVarint depends on this order, which
    // is the reverse of the common low-group-first form.
    std::uint8_t bytes[10];
    for (int i = 0; i < count; ++i)
        bytes[i] = groups[count - 1 - i] | (i + 1 < count ? 0x80 : 0);
    return out.Append(bytes, static_cast<std::uint32_t>(count));
}

// Shifting makes the stored order independent of the host: the 16-bit value 0x1234 gives 0x34
// 0x12. The widening cast keeps the shift well defined for types narrower than int; callers pass
// unsigned types, so no sign bits come in.
template <class T>
result_t PutLittleEndian(OutputBuffer& out, T value)
{
    std::uint8_t bytes[sizeof(T)];
    for (std::size_t i = 0; i < sizeof(T); ++i)
        bytes[i] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(value) >> (8 * i));
    return out.Append(bytes, sizeof(T));
}

// The prefix counts bytes. An empty range is a single zero byte, and the pointer is then not used,
// so it may be null.
result_t PutBytes(OutputBuffer& out, const std::uint8_t* bytes, std::uint32_t n)
{
    const result_t result = PutVarint(out, n);
    return Failed(result) || n == 0 ? result : out.Append(bytes, n);
}

// In compatibility form the prefix counts the terminating zero, which is written too: "abc"
// becomes 4, the three letters and a zero. An empty text is a lone 0 in both forms, so a prefix of
// 0 must stay distinct from a prefix of 1.
result_t PutString8(OutputBuffer& out, const string8_t& text, bool compatibility)
{
    const std::uint32_t n = text.size();
    result_t result = PutVarint(out, compatibility && n ? n + 1 : n);
    if (Succeeded(result) && n)
        result = out.Append(text.c_str(), compatibility ? n + 1 : n);
    return result;
}

// Encodes units into a stack chunk that is appended whenever little room remains in it.
class UnitChunk {
public:
    explicit UnitChunk(OutputBuffer& out) : out_(out) {}

    result_t Put(const std::uint8_t* bytes, std::uint32_t n)
    {
        // The callers pass at most three bytes. Flushing once used_ reaches 254 means a copy
        // starts at 253 at the latest and ends at 256, inside the 258-byte chunk. A caller that
        // passes longer pieces needs a wider margin here.
        if (sizeof chunk_ - used_ <= 4) {
            const result_t result = Flush();
            if (Failed(result))
                return result;
        }
        std::memcpy(chunk_ + used_, bytes, n);
        used_ += n;
        return sOk;
    }

    // Must be called once after the last Put, because no destructor writes what is left in chunk_.
    // used_ goes back to zero even when Append fails, so a failed chunk is not kept for another
    // try; PutString16 gives up at the first error.
    result_t Flush()
    {
        const result_t result = used_ ? out_.Append(chunk_, used_) : sOk;
        used_ = 0;
        return result;
    }

private:
    OutputBuffer& out_;
    std::uint8_t chunk_[258];
    std::uint32_t used_ = 0;
};

// The unit as its own base-128 number: one to three bytes.
std::uint32_t Base128Unit(char16_t unit, std::uint8_t* bytes)
{
    // High bits go first, as in PutVarint. The unit 0x20AC is below 0x4000 and takes two bytes:
    // 0x80 | 0x41 = 0xC1, then 0x2C. The three-byte form starts at 0x4000, where 14 bits no longer
    // suffice.
    if (unit < 0x80) {
        bytes[0] = static_cast<std::uint8_t>(unit);
        return 1;
    }
    if (unit < 0x4000) {
        bytes[0] = static_cast<std::uint8_t>(0x80 | (unit >> 7));
        bytes[1] = static_cast<std::uint8_t>(unit & 0x7F);
        return 2;
    }
    bytes[0] = static_cast<std::uint8_t>(0x80 | (unit >> 14));
    bytes[1] = static_cast<std::uint8_t>(0x80 | ((unit >> 7) & 0x7F));
    bytes[2] = static_cast<std::uint8_t>(unit & 0x7F);
    return 3;
}

// The unit in the one-to-three-byte UTF-8 form that the compatibility reader decodes.
std::uint32_t Utf8Unit(char16_t unit, std::uint8_t* bytes)
{
    // Each unit is encoded by itself, so the two halves of a surrogate pair become two three-byte
    // sequences instead of one four-byte sequence. GetUtf8Units turns each of them back into one
    // unit, so the pair survives a round trip. The unit 0x20AC gives 0xE2 0x82 0xAC.
    if (unit < 0x80) {
        bytes[0] = static_cast<std::uint8_t>(unit);
        return 1;
    }
    if (unit < 0x800) {
        bytes[0] = static_cast<std::uint8_t>(0xC0 | (unit >> 6));
        bytes[1] = static_cast<std::uint8_t>(0x80 | (unit & 0x3F));
        return 2;
    }
    bytes[0] = static_cast<std::uint8_t>(0xE0 | (unit >> 12));
    bytes[1] = static_cast<std::uint8_t>(0x80 | ((unit >> 6) & 0x3F));
    bytes[2] = static_cast<std::uint8_t>(0x80 | (unit & 0x3F));
    return 3;
}

// The prefix gives the length in units, not the number of encoded bytes that follow, so a reader
// has to decode the text to find its end. An empty text is a lone 0 in both forms.
result_t PutString16(OutputBuffer& out, const string_t& text, bool compatibility)
{
    const std::uint64_t n = text.size();
    if (n == 0)
        return PutVarint(out, 0);
    // The compatibility prefix is the size of the 16-bit text with its zero unit: two units give 2
    // * (2 + 1) = 6. This differs from the encoded size whenever a unit needs more than one byte.
    result_t result = PutVarint(out, compatibility ? 2 * (n + 1) : n);
    if (Failed(result))
        return result;
    UnitChunk chunk(out);
    std::uint8_t bytes[3];
    for (const char16_t unit : text) {
        const std::uint32_t count = compatibility ? Utf8Unit(unit, bytes) : Base128Unit(unit, bytes);
        result = chunk.Put(bytes, count);
        if (Failed(result))
            return result;
    }
    // The prefix has already counted this zero unit, and GetCompatibilityUnits rejects a text that
    // does not end in it.
    if (compatibility) {
        bytes[0] = 0;
        result = chunk.Put(bytes, 1);
        if (Failed(result))
            return result;
    }
    return chunk.Flush();
}

// The compatibility header is twelve bytes and is tested first, so kNoHeader has no effect with
// kCompatibility. The ordinary header is four bytes, a 16-bit version of 1 and the low 16 bits of
// the flags; higher flag bits are not stored.
result_t WriteHeader(OutputBuffer& out, std::uint32_t flags)
{
    if (flags & binary_flags::kCompatibility) {
        static const std::uint8_t kMagic[4] = {0x73, 0x74, 0x72, 0x6D};
        result_t result = out.Append(kMagic, 4);
        if (Succeeded(result))
            result = PutLittleEndian<std::uint32_t>(out, 2);
        if (Succeeded(result))
            result = PutLittleEndian<std::uint32_t>(out, 3 - (flags & binary_flags::kHeaderLowBits));
        return result;
    }
    if (flags & binary_flags::kNoHeader)
        return sOk;
    result_t result = PutLittleEndian<std::uint16_t>(out, 1);
    if (Succeeded(result))
        result = PutLittleEndian<std::uint16_t>(out, static_cast<std::uint16_t>(flags));
    return result;
}

// ---- reading ----

result_t GetByte(InputCursor& in, std::uint8_t* byte)
{
    // eOutOfSpace from the readers of single values means that not one byte was left. ReadFieldAt
    // uses this code to recognise a field the writer did not have, so a value cut off in the
    // middle must return a different code.
    if (in.position >= in.limit)
        return eOutOfSpace;
    *byte = in.data[in.position++];
    return sOk;
}

// At most `max_bytes` bytes; a value that needs more is not one this format writes.
result_t GetVarint(InputCursor& in, std::uint32_t max_bytes, std::uint64_t* value)
{
    // Each failure has its own code: eOutOfSpace when nothing is left at the start, eInvalidSize
    // when the input ends between two bytes, and eUnspecifiedError when the value runs past
    // max_bytes. The bytes 0x82 0x2C give (2 << 7) | 0x2C = 300.
    if (in.position >= in.limit)
        return eOutOfSpace;
    std::uint64_t accumulated = 0;
    for (std::uint32_t i = 0;; ++i) {
        // Tested before the next byte is taken, so an overlong value leaves the cursor just after
        // max_bytes bytes. Five bytes carry 35 bits and ten carry 70; the excess high bits are
        // dropped, not reported.
        if (i == max_bytes)
            return eUnspecifiedError;
        if (in.position >= in.limit)
            return eInvalidSize;
        const std::uint8_t byte = in.data[in.position++];
        accumulated = (accumulated << 7) | (byte & 0x7F);
        if (!(byte & 0x80))
            break;
    }
    *value = max_bytes == 5 ? static_cast<std::uint32_t>(accumulated) : accumulated;
    return sOk;
}

// On failure *value is left as it was, though the cursor may have moved.
result_t GetVarint32(InputCursor& in, std::uint32_t* value)
{
    std::uint64_t wide = 0;
    const result_t result = GetVarint(in, 5, &wide);
    if (Succeeded(result))
        *value = static_cast<std::uint32_t>(wide);
    return result;
}

template <class T>
result_t GetLittleEndian(InputCursor& in, T* value)
{
    if (in.position >= in.limit)
        return eOutOfSpace;
    // A partly present number uses up the rest of the input and gives eInvalidSize, so it cannot
    // pass for a missing field.
    if (in.left() < sizeof(T)) {
        in.position = in.limit;
        return eInvalidSize;
    }
    std::uint64_t accumulated = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i)
        accumulated |= static_cast<std::uint64_t>(in.data[in.position++]) << (8 * i);
    *value = static_cast<T>(accumulated);
    return sOk;
}

// A length that must fit in what is left before the limit.
result_t GetLength(InputCursor& in, std::uint32_t* length)
{
    const result_t result = GetVarint32(in, length);
    if (Failed(result))
        return result;
    // Checking here lets callers allocate and copy by this length without another test against the
    // limit. On failure the cursor stands after the prefix, and *length holds the rejected value.
    return *length > in.left() ? eUnspecifiedError : sOk;
}

result_t GetString8(InputCursor& in, string8_t* text, bool compatibility)
{
    std::uint32_t length = 0;
    result_t result = GetVarint32(in, &length);
    if (Failed(result))
        return result;
    // This test comes before assign, so the copy stays below the limit and a damaged length does
    // not cause a huge allocation.
    if (length >= 0x80000000u || length > in.left())
        return eUnspecifiedError;
    // The compatibility length includes the terminating zero, which is left out of the text but
    // still stepped over: a prefix of 4 keeps three characters and moves the cursor by four.
    const std::uint32_t kept = compatibility && length ? length - 1 : length;
    text->assign(reinterpret_cast<const char*>(in.data + in.position), kept);
    in.position += length;
    return sOk;
}

result_t GetBase128Units(InputCursor& in, string_t* text)
{
    std::uint32_t count = 0;
    const result_t result = GetLength(in, &count);
    if (Failed(result))
        return result;
    string_t units(text->allocator());
    // Each unit takes at least one byte, so GetLength's test against the remaining bytes also
    // bounds this resize.
    units.resize(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t value = 0;
        for (int byte_index = 0;; ++byte_index) {
            if (in.position >= in.limit)
                return eUnspecifiedError;
            const std::uint8_t byte = in.data[in.position++];
            value = (value << 7) | (byte & 0x7F);
            if (!(byte & 0x80))
                break;
            // A third byte that still has its top bit set is refused, which matches the three
            // bytes Base128Unit writes at most. Without this test a run of such bytes would be
            // read on to the limit.
            if (byte_index == 2)
                return eUnspecifiedError;
        }
        units[i] = static_cast<char16_t>(value);
    }
    // The text is replaced after the last unit has decoded, so a failure leaves the caller's old
    // text in place.
    text->swap(units);
    return sOk;
}

// One to four bytes of UTF-8 from the cursor as one or two units; never past the limit.
result_t GetUtf8Units(InputCursor& in, char16_t* units, std::uint32_t* produced)
{
    // The caller must make sure that at least one byte is left, since the lead byte is read
    // without a test. units must have room for two.
    const std::uint8_t lead = in.data[in.position];
    std::uint32_t extra = 0;
    std::uint32_t value = lead;
    if (lead >= 0x80) {
        if ((lead & 0xE0) == 0xC0) {
            extra = 1;
            value = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2;
            value = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            extra = 3;
            value = lead & 0x07;
        } else {
            return eUnspecifiedError;
        }
    }
    // This comes before the look-ahead at in.position + i, which has no limit test of its own. The
    // cursor moves after all continuation bytes have passed, so a malformed sequence is not
    // consumed.
    if (in.left() < extra + 1)
        return eUnspecifiedError;
    for (std::uint32_t i = 1; i <= extra; ++i) {
        const std::uint8_t next = in.data[in.position + i];
        if ((next & 0xC0) != 0x80)
            return eUnspecifiedError;
        value = (value << 6) | (next & 0x3F);
    }
    in.position += extra + 1;
    // Values beyond 16 bits become a surrogate pair. The bytes 0xF0 0x9F 0x98 0x80 give 0x1F600;
    // less 0x10000 that is 0xF600, which splits into 0xD83D and 0xDE00.
    if (value >= 0x10000) {
        value -= 0x10000;
        units[0] = static_cast<char16_t>(0xD800 | (value >> 10));
        units[1] = static_cast<char16_t>(0xDC00 | (value & 0x3FF));
        *produced = 2;
    } else {
        units[0] = static_cast<char16_t>(value);
        *produced = 1;
    }
    return sOk;
}

// The byte-count prefix, then UTF-8 text ending in the zero unit that the count includes.
result_t GetCompatibilityUnits(InputCursor& in, string_t* text)
{
    std::uint32_t prefix = 0;
    result_t result = GetVarint32(in, &prefix);
    if (Failed(result))
        return result;
    string_t units(text->allocator());
    if (prefix == 0) {
        text->swap(units);
        return sOk;
    }
    // The prefix counts two bytes per unit, so an odd one is damage; 6 means three units, the last
    // of them zero. No unit takes less than one encoded byte, as even a four-byte sequence yields
    // two, so the remaining input bounds the reservation.
    const std::uint32_t count = prefix / 2;
    if ((prefix & 1) || count > in.left())
        return eUnspecifiedError;
    units.reserve_extra(count);
    while (units.size() < count) {
        if (in.position >= in.limit)
            return eUnspecifiedError;
        char16_t decoded[2];
        std::uint32_t produced = 0;
        result = GetUtf8Units(in, decoded, &produced);
        if (Failed(result))
            return result;
        units.append(decoded, produced);
    }
    // A surrogate pair appends two units at once and can overshoot count by one, hence the test
    // for equality after the loop. count is at least 1 here because the zero prefix returned
    // earlier and odd prefixes were refused.
    if (units.size() != count || units[count - 1] != 0)
        return eUnspecifiedError;
    units.resize(count - 1);
    text->swap(units);
    return sOk;
}

}  // namespace

// ---- the output buffer ----

result_t OutputBuffer::Put(std::uint32_t position, const void* bytes, std::uint32_t n)
{
    // Added in 64 bits, so that a position and size near the 32-bit limit cannot wrap. The cap of
    // 0xFFFFFFFE leaves room for end + 1 below.
    const std::uint64_t end = static_cast<std::uint64_t>(position) + n;
    if (end > 0xFFFFFFFEu)
        return eOutOfSpace;
    if (end > capacity) {
        // Capacity grows by half or to one byte past the need, whichever is more: from 100, an end
        // of 120 gives 150 and an end of 200 gives 201. Growing in proportion keeps many small
        // appends from copying the block each time.
        const std::uint64_t grown = static_cast<std::uint64_t>(capacity) + capacity / 2;
        const std::uint64_t wanted = end + 1 > grown ? end + 1 : grown;
        const auto new_capacity =
            static_cast<std::uint32_t>(wanted > 0xFFFFFFFFu ? 0xFFFFFFFFu : wanted);
        // A new block comes from the allocator. Without an allocator the call fails, unless
        // counting is allowed; then the buffer stops storing bytes and goes on measuring.
        if (allocator && !counting()) {
            auto* block = static_cast<std::uint8_t*>(allocator->Alloc(new_capacity));
            if (!block)
                return eOutOfMemory;
            if (length)
                std::memcpy(block, data, length);
            // A block supplied by the caller is copied from but not freed, as it still belongs to
            // the caller. From here on data is the allocator's block, and later growth may free
            // it.
            if (data && !callers_block)
                allocator->Free(data);
            callers_block = 0;
            data = block;
        } else if (!(mode & kCountingAllowed)) {
            return eBufferTooSmall;
        } else {
            // While counting, capacity rises with no memory behind it, and the copy below has to
            // be skipped. The flag is not cleared here, so the remaining writes just add to
            // length, which ends up as the size needed.
            mode |= kCounting;
        }
        capacity = new_capacity;
    }
    if (!counting())
        std::memcpy(data + position, bytes, n);
    // length moves forward and not back, so filling in a frame size at an earlier position does
    // not cut off what follows it.
    if (end > length)
        length = static_cast<std::uint32_t>(end);
    return sOk;
}

// ---- the binary visitor operations ----

result_t BinaryWalker::WriteValue(SerializationContext& context, const char*, std::int32_t,
                                  const Variant* value, const MetaInfoField*)
{
    // Each case must match the one in ReadValue byte for byte, because no type tag is written.
    // Types without a case write nothing and read nothing, and both report success.
    BinaryContext& binary = Binary(context);
    OutputBuffer& out = *binary.output;
    switch (value->base_type()) {
    case vtBool: return out.Append(value->Get<vtBool>(), 1);
    case vtInt8: return out.Append(value->Get<vtInt8>(), 1);
    case vtUInt8: return out.Append(value->Get<vtUInt8>(), 1);
    case vtInt16: return PutLittleEndian<std::uint16_t>(out, *value->Get<vtInt16>());
    case vtUInt16: return PutLittleEndian<std::uint16_t>(out, *value->Get<vtUInt16>());
    // The sign is not folded into a low bit, so negative numbers are the longest: -1 becomes
    // 0xFFFFFFFF and takes five bytes, while 1 takes one.
    case vtInt32: return PutVarint(out, static_cast<std::uint32_t>(*value->Get<vtInt32>()));
    case vtUInt32: return PutVarint(out, *value->Get<vtUInt32>());
    case vtInt64: return PutVarint(out, static_cast<std::uint64_t>(*value->Get<vtInt64>()));
    case vtUInt64: return PutVarint(out, *value->Get<vtUInt64>());
    // The bit pattern is stored as an integer, so the value comes back exactly. Zero takes one
    // byte, while 1.0, with the pattern 0x3FF0000000000000, needs 62 bits and so nine bytes.
    case vtDouble: {
        std::uint64_t bits = 0;
        std::memcpy(&bits, value->Get<vtDouble>(), sizeof bits);
        return PutVarint(out, bits);
    }
    case vtDateTime: return PutVarint(out, static_cast<std::uint64_t>(*value->Get<vtDateTime>()));
    case vtString8: return PutString8(out, *value->Get<vtString8>(), Compatibility(binary));
    case vtString16: return PutString16(out, *value->Get<vtString16>(), Compatibility(binary));
    case vtByteRange: {
        const ByteRange& range = *value->Get<vtByteRange>();
        return PutBytes(out, range.begin, range.size());
    }
    case vtByteVector: {
        const auto& bytes = *value->Get<vtByteVector>();
        return PutBytes(out, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    }
    default: return sOk;
    }
}

result_t BinaryWalker::ReadValue(SerializationContext& context, const char*, std::int32_t,
                                 Variant* value, const MetaInfoField*)
{
    BinaryContext& binary = Binary(context);
    InputCursor& in = *binary.input;
    std::uint64_t wide = 0;
    std::uint8_t byte = 0;
    result_t result = sOk;
    switch (value->base_type()) {
    case vtBool:
        result = GetByte(in, &byte);
        // Any non-zero byte is read as 1, so the stored value is normalised.
        if (Succeeded(result))
            *value->Get<vtBool>() = byte ? 1 : 0;
        return result;
    case vtInt8:
    case vtUInt8:
        result = GetByte(in, &byte);
        if (Succeeded(result))
            std::memcpy(value->base_type() == vtInt8 ? static_cast<void*>(value->Get<vtInt8>())
                                                     : value->Get<vtUInt8>(),
                        &byte, 1);
        return result;
    case vtInt16: return GetLittleEndian(in, value->Get<vtInt16>());
    case vtUInt16: return GetLittleEndian(in, value->Get<vtUInt16>());
    case vtInt32:
    case vtUInt32:
        result = GetVarint(in, 5, &wide);
        if (Succeeded(result)) {
            // Copying the bits restores negative numbers without a signed conversion: 0xFFFFFFFF
            // becomes -1 again in a vtInt32.
            const auto narrow = static_cast<std::uint32_t>(wide);
            std::memcpy(value->base_type() == vtInt32 ? static_cast<void*>(value->Get<vtInt32>())
                                                      : value->Get<vtUInt32>(),
                        &narrow, 4);
        }
        return result;
    case vtInt64:
    case vtUInt64:
    case vtDouble:
    case vtDateTime: {
        result = GetVarint(in, 10, &wide);
        if (Failed(result))
            return result;
        void* target = nullptr;
        switch (value->base_type()) {
        case vtInt64: target = value->Get<vtInt64>(); break;
        case vtUInt64: target = value->Get<vtUInt64>(); break;
        case vtDouble: target = value->Get<vtDouble>(); break;
        default: target = value->Get<vtDateTime>(); break;
        }
        std::memcpy(target, &wide, 8);
        return result;
    }
    case vtString8: return GetString8(in, value->Get<vtString8>(), Compatibility(binary));
    case vtString16:
        return Compatibility(binary) ? GetCompatibilityUnits(in, value->Get<vtString16>())
                                     : GetBase128Units(in, value->Get<vtString16>());
    case vtByteRange: {
        // The bytes go into the caller's range only when they fit it and the input holds them.
        const std::uint32_t start = in.position;
        std::uint32_t length = 0;
        result = GetLength(in, &length);
        if (Failed(result))
            return result;
        ByteRange& range = *value->Get<vtByteRange>();
        // On entry the range's size is the room the caller offers. If the stored bytes do not fit,
        // the cursor returns to before the length prefix, and nothing has been copied.
        if (length > range.size()) {
            in.position = start;
            return eUnspecifiedError;
        }
        if (length)
            std::memcpy(range.begin, in.data + in.position, length);
        // The range shrinks to the bytes received, so it no longer shows how much room there was.
        // Reading into it again offers just the shorter length.
        range.end = range.begin + length;
        in.position += length;
        return sOk;
    }
    case vtByteVector: {
        std::uint32_t length = 0;
        result = GetLength(in, &length);
        if (Failed(result))
            return result;
        auto& bytes = *value->Get<vtByteVector>();
        bytes.resize(length);
        if (length)
            std::memcpy(bytes.data(), in.data + in.position, length);
        in.position += length;
        return sOk;
    }
    default: return sOk;
    }
}

result_t BinaryWalker::WriteObject(SerializationContext& context, const MetaInfo* descriptor,
                                   const void* object, bool framed)
{
    BinaryContext& binary = Binary(context);
    BinaryContext child = ChildOf(binary, descriptor);
    OutputBuffer& out = *binary.output;
    // Remembers where the frame starts. The size is not known until the fields are written, so
    // four zero bytes hold its place and are overwritten at the end.
    child.mark = out.length;
    const bool with_frame = Framed(binary, framed);
    if (with_frame) {
        const std::uint8_t placeholder[4] = {};
        const result_t result = out.Append(placeholder, 4);
        if (Failed(result))
            return result;
    }
    const result_t result = SerializerBase::WriteObject(child, descriptor, object, framed);
    if (Failed(result) || !with_frame)
        return result;
    // A relative size leaves out its own four bytes; an absolute one is the end offset from the
    // start of the output, header included. With the mark at 10 and 20 bytes of fields the length
    // is 34, so the frame holds 20 or 34.
    const std::uint32_t size = (binary.flags & binary_flags::kAbsoluteFrames)
                                   ? out.length
                                   : out.length - (child.mark + 4);
    std::uint8_t bytes[4];
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<std::uint8_t>(size >> (8 * i));
    // This overwrites the placeholder at the mark instead of appending. The walk's own result is
    // returned if it succeeds, so a success code other than sOk is not lost.
    const result_t filled = out.Put(child.mark, bytes, 4);
    return Failed(filled) ? filled : result;
}

namespace {

// The frame size in front of an object's fields, and the end it gives; an end outside what
// the enclosing object may read is damage, not a missing field.
result_t ReadFrameEnd(const BinaryContext& context, std::uint32_t* end)
{
    InputCursor& in = *context.input;
    std::uint32_t size = 0;
    const result_t result = GetLittleEndian(in, &size);
    if (Failed(result))
        return result;
    // Read after the size itself, so a relative size counts from the first field byte: position 14
    // and size 20 give 34, the same end that an absolute frame stores directly. The sum is 64 bits
    // wide so that it cannot wrap.
    const std::uint64_t wide_end = (context.flags & binary_flags::kAbsoluteFrames)
                                       ? size
                                       : static_cast<std::uint64_t>(in.position) + size;
    // The lower test matters for absolute frames, whose stored end may lie before the cursor. The
    // upper one keeps a nested object within its parent's limit.
    if (wide_end > in.limit || wide_end < in.position)
        return eInvalidSize;
    *end = static_cast<std::uint32_t>(wide_end);
    return sOk;
}

}  // namespace

result_t BinaryWalker::ReadObject(SerializationContext& context, const MetaInfo* descriptor,
                                  void** object, bool framed)
{
    BinaryContext& binary = Binary(context);
    // An unframed object has no end of its own. It is read in the caller's context, under the
    // limit already in force, and no child is made.
    if (!Framed(binary, framed))
        return SerializerBase::ReadObject(context, descriptor, object, framed);
    std::uint32_t end = 0;
    const result_t frame = ReadFrameEnd(binary, &end);
    if (Failed(frame))
        return frame;
    BinaryContext child = ChildOf(binary, descriptor);
    InputCursor& in = *binary.input;
    // While the object is read, the shared cursor stops at the end of its frame, and mark holds
    // the enclosing limit. The limit must be put back before the return on success and failure
    // alike, or the parent would take its remaining fields for missing.
    child.mark = in.limit;
    in.limit = end;
    const result_t result = SerializerBase::ReadObject(child, descriptor, object, framed);
    in.limit = child.mark;
    return result;
}

result_t BinaryWalker::ReadFieldAt(SerializationContext& context, void* object,
                                   const MetaInfoField& field)
{
    BinaryContext& binary = Binary(context);
    // Sampled before the read because the field may move the cursor. eOutOfSpace means a missing
    // field just when no byte was left at the start; the same code from deeper inside a field that
    // had begun is damage. EndReadObject reads this mark from the same context.
    const bool at_limit = binary.input->position >= binary.input->limit;
    const result_t result = SerializerBase::ReadFieldAt(context, object, field);
    binary.ended_at_field_start = at_limit && result == eOutOfSpace;
    return result;
}

// Once input_lost is set, the cursor no longer stands at a known place, so going on to the next
// field would read arbitrary bytes. Otherwise the base class decides.
bool BinaryWalker::SkipsMissingField(SerializationContext& context, result_t result)
{
    return !Binary(context).input_lost && SerializerBase::SkipsMissingField(context, result);
}

// Turns input that stopped exactly between two fields into success, so data written with fewer
// trailing fields can still be read.
result_t BinaryWalker::EndReadObject(SerializationContext& context, result_t result)
{
    BinaryContext& binary = Binary(context);
    // Input that ends inside a field is damage, not a missing field.
    if (result == eOutOfSpace && binary.ended_at_field_start)
        result = sOk;
    // Jumps over trailing bytes that no field of this descriptor read, such as fields known to the
    // writer alone. For an unframed outermost object the limit is the end of the input, so all of
    // it counts as consumed. With kNoFrames the limit is not this object's end, and the cursor
    // must stay put.
    if (Succeeded(result) && !(binary.flags & binary_flags::kNoFrames))
        binary.input->position = binary.input->limit;
    return result;
}

// Expects the cursor at a frame size, and needs frames to be in use: the size is the sole
// information about where the unknown object ends.
result_t BinaryWalker::SkipFrame(BinaryContext& context)
{
    std::uint32_t end = 0;
    const result_t result = ReadFrameEnd(context, &end);
    if (Failed(result))
        return result;
    context.input->position = end;
    return sOk;
}

result_t BinaryWalker::WriteNestedObject(SerializationContext& context, const char*,
                                         std::int32_t, const void* object,
                                         const MetaInfo* descriptor, std::uint32_t mode)
{
    // A polymorphic object starts with a presence byte and its type id. With relative frames, an
    // object with id 5 and three bytes of fields is 01 05, then 03 00 00 00, then the fields; a
    // null pointer is a single 00. A fixed object has neither mark, so its type must be known to
    // the reader, and null cannot be expressed.
    if (mode == kNestedPolymorphic) {
        OutputBuffer& out = *Binary(context).output;
        const std::uint8_t present = object ? 1 : 0;
        result_t result = out.Append(&present, 1);
        if (Failed(result) || !object)
            return result;
        result = PutVarint(out, descriptor->serialization_id);
        if (Failed(result))
            return result;
    }
    return WriteObject(context, descriptor, object, true);
}

result_t BinaryWalker::ReadNestedObject(SerializationContext& context, const char*,
                                        std::int32_t, void** object,
                                        const MetaInfo** descriptor, const MetaInfoField&,
                                        std::uint32_t mode)
{
    BinaryContext& binary = Binary(context);
    // In fixed mode nothing in the input names the type, so the caller has to supply the
    // descriptor.
    if (mode != kNestedPolymorphic)
        return *descriptor ? ReadObject(context, *descriptor, object, true) : eUnspecifiedError;
    std::uint8_t present = 0;
    result_t result = GetByte(*binary.input, &present);
    if (Failed(result))
        return result;
    if (!present) {
        *object = nullptr;
        return sOk;
    }
    std::uint32_t id = 0;
    result = GetVarint32(*binary.input, &id);
    if (Failed(result))
        return result;
    const MetaInfo* found = nullptr;
    if (Failed(GetMetaInfo(id, &found)) || !found) {
        // Without a frame the unknown object's size is not known, and what follows it is lost.
        if (binary.flags & binary_flags::kNoFrames) {
            // The mark lasts for the fields that follow, because ReadObject makes no child context
            // when kNoFrames is set. SkipsMissingField then refuses to carry on after this
            // eMetaInfoNotFound.
            binary.input_lost = true;
            return eMetaInfoNotFound;
        }
        // The unknown object's bytes are skipped whole, so that what follows reads right.
        result = SkipFrame(binary);
        return Failed(result) ? result : eMetaInfoNotFound;
    }
    // An object the caller already holds can be filled in place just when its type is the stored
    // one. After this test the caller's descriptor is set to the type that was found, which may
    // differ from the declared one if there was no object yet.
    if (*object && (!*descriptor || (*descriptor)->serialization_id != id))
        return eNotMatched;
    *descriptor = found;
    return ReadObject(context, found, object, true);
}

namespace {

bool IsObjectKind(std::uint32_t kind)
{
    return kind == type_word::kKindEmbedded || kind == type_word::kKindOther;
}

bool IsPointerRecordKind(std::uint32_t kind)
{
    return kind == type_word::kKindIdHolder || kind == type_word::kKindSerObjectPtr;
}

}  // namespace

// Writes the element count and then the elements, with no separator or type tag for the container.
// The kind of the element type picks one of four forms, and ReadContainer has to choose by the
// same tests in the same order.
result_t BinaryWalker::WriteContainer(SerializationContext& context, const char* name,
                                      std::int32_t code, const void* container,
                                      const MetaInfoField& field)
{
    const ContainerOps* ops = ContainerOpsOf(field);
    void* elements = const_cast<void*>(container);
    std::uint32_t count = 0;
    result_t result = ops->GetCount(container, &count);
    if (Failed(result))
        return result;
    result = PutVarint(*Binary(context).output, count);
    if (Failed(result))
        return result;
    const std::uint32_t word = EffectiveTypeWord(field);
    const std::uint32_t kind = type_word::KindOf(word);
    // Elements are passed on as fields of their own, which needs a changed description. The copy
    // carries the size of one element when the container can tell it, and the field itself stays
    // as it was.
    FieldCopy element_field(field, ElementClearBits(field));
    std::uint32_t element_size = 0;
    if (Succeeded(ops->GetElementSize(&element_size)))
        element_field.field().size = element_size;
    const MetaInfo* element_descriptor = IsObjectKind(kind) ? StaticElementMetaInfo(field) : nullptr;
    for (std::uint32_t i = 0; i < count && Succeeded(result); ++i) {
        context.element_index = static_cast<std::int32_t>(i);
        void* element = nullptr;
        result = ops->GetElement(elements, i, &element);
        if (Failed(result))
            break;
        if (IsPointerRecordKind(kind)) {
            result = WriteFieldValue(context, element, element_field);
        } else if (!IsObjectKind(kind)) {
            result = WriteField(context, element, element_field);
        } else if (word & type_word::kPointer) {
            // The element is a pointer that may lead to a derived type, so the descriptor comes
            // from the object itself and its id is stored. A null pointer needs no descriptor and
            // becomes a single zero byte.
            void* target = *static_cast<void**>(element);
            const MetaInfo* descriptor = target ? GetElementMetaInfo(target, field) : nullptr;
            if (target && !descriptor)
                return eUnspecifiedError;
            result = WriteNestedObject(context, name, code, target, descriptor,
                                       kNestedPolymorphic);
        } else {
            if (!element_descriptor)
                return eUnspecifiedError;
            result = WriteNestedObject(context, name, code, element, element_descriptor,
                                       kNestedFixed);
        }
    }
    // On failure the index stays, so that OnFieldError can name the element that failed. -1 means
    // that no element is concerned.
    if (Succeeded(result))
        context.element_index = -1;
    return result;
}

result_t BinaryWalker::ReadContainer(SerializationContext& context, const char* name,
                                     std::int32_t code, void* container,
                                     const MetaInfoField& field)
{
    InputCursor& in = *Binary(context).input;
    const ContainerOps* ops = ContainerOpsOf(field);
    std::uint64_t stored = 0;
    result_t result = GetVarint(in, 10, &stored);
    if (Failed(result))
        return result;
    // Every element takes at least one byte: a larger count is damage.
    if (stored > in.left())
        return eInvalidSize;
    FieldCopy element_field(field, ElementClearBits(field));
    std::uint32_t element_size = 0;
    if (Succeeded(ops->GetElementSize(&element_size)))
        element_field.field().size = element_size;
    // The count comes from the input, so the memory it implies is checked before Resize.
    // element_size stays 0 if the container cannot tell it.
    result = CheckReadAllocation(stored, element_size);
    if (Failed(result))
        return result;
    const auto count = static_cast<std::uint32_t>(stored);
    result = ops->Resize(container, count);
    if (Failed(result) || count == 0)
        return result;
    const std::uint32_t word = EffectiveTypeWord(field);
    const std::uint32_t kind = type_word::KindOf(word);
    const MetaInfo* element_descriptor = IsObjectKind(kind) ? StaticElementMetaInfo(field) : nullptr;
    std::uint32_t read = 0;
    for (; read < count; ++read) {
        context.element_index = static_cast<std::int32_t>(read);
        // The count promised this element: input that ends before it is damage.
        if (in.position >= in.limit) {
            // When the container is read as a field, ReadFieldAt looked at the limit before the
            // count was read, so its mark is false here and EndReadObject does not take this code
            // for a missing field.
            result = eOutOfSpace;
            break;
        }
        void* element = nullptr;
        if (Failed(ops->GetElement(container, read, &element)) || !element)
            break;
        if (IsPointerRecordKind(kind)) {
            result = ReadFieldValue(context, &element, element_field);
            // An element of unknown type does not end the loop if missing fields may be skipped.
            // Its place in the container stays, so later elements keep their index.
            if (result == eMetaInfoNotFound && SkipsMissingField(context, result))
                result = sOk;
        } else if (!IsObjectKind(kind)) {
            result = ReadField(context, element, element_field);
        } else if (!element_descriptor) {
            result = eUnspecifiedError;
        } else if (word & type_word::kPointer) {
            // Here the element is itself the pointer, so its address goes on and the object that
            // is read lands in the container. For embedded objects the address of the local
            // variable is passed instead, and the object is filled in the container's own storage.
            const MetaInfo* descriptor = element_descriptor;
            result = ReadNestedObject(context, name, code, static_cast<void**>(element),
                                      &descriptor, field, kNestedPolymorphic);
        } else {
            const MetaInfo* descriptor = element_descriptor;
            result = ReadNestedObject(context, name, code, &element, &descriptor, field,
                                      kNestedFixed);
        }
        if (Failed(result))
            break;
    }
    // The container was sized for the full count beforehand. After an early stop it is cut back to
    // the elements that were completed, and the one that failed is dropped. The first error is
    // kept if this resize fails as well.
    if (read < count) {
        const result_t resized = ops->Resize(container, read);
        if (Succeeded(result) && Failed(resized))
            result = resized;
    }
    if (Succeeded(result))
        context.element_index = -1;
    return result;
}

// eNotImplemented tells the caller that the hook did not handle the value; nothing has been
// appended in that case.
result_t BinaryWalker::WriteWithHook(SerializationContext& context, const void* value,
                                     const MetaInfoField& field)
{
    if (!field.hook)
        return eNotImplemented;
    vector_t<std::uint8_t> bytes(allocator());
    // The second form of the hook needs both the field's flag and a hook version above 1.
    // ReadWithHook makes the same test, so both directions use the same form.
    const bool extended =
        (field.type_word & type_word::kExtendedHook) && field.hook->GetVersion() > 1;
    const result_t result = extended ? field.hook->WriteV2(locator(), value, &bytes)
                                     : field.hook->Write(value, &bytes);
    if (result == eNotImplemented || Failed(result) || bytes.empty())
        return result;
    // The bytes go out with no length in front, so the hook's format has to let the reading side
    // find its own end.
    const result_t appended =
        Binary(context).output->Append(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    return Failed(appended) ? appended : result;
}

result_t BinaryWalker::ReadWithHook(SerializationContext& context, void* value,
                                    const MetaInfoField& field)
{
    if (!field.hook)
        return eNotImplemented;
    InputCursor& in = *Binary(context).input;
    void* destination = value;
    const bool extended =
        (field.type_word & type_word::kExtendedHook) && field.hook->GetVersion() > 1;
    if (!extended)
        return field.hook->Read(&destination, in.data + in.position, in.left());
    // The hook gets a window that stops at the current limit, which keeps it inside the enclosing
    // frame, and reports how far it came through cursor.current.
    ReadCursor cursor{in.data + in.position, in.data + in.limit};
    const result_t result = field.hook->ReadV2(locator(), &destination, &cursor);
    // The hook's position is taken over if it lies inside the window, even when the hook failed;
    // otherwise the cursor stays where it was.
    if (cursor.current >= in.data + in.position && cursor.current <= in.data + in.limit)
        in.position = static_cast<std::uint32_t>(cursor.current - in.data);
    return result;
}

// Adds a record of the field, the code and the current element index to the chain. Without a chain
// there is nothing to record. Both paths return sOk, so the field's error is not in the return
// value.
result_t BinaryWalker::OnFieldError(SerializationContext& context, const MetaInfo* descriptor,
                                    const MetaInfoField& field, result_t result)
{
    if (!context.failures)
        return sOk;
    auto* record = new BinarySerializationError(locator(), result, descriptor, &field,
                                                context.element_index);
    BinarySerializationError::Append(context.failures, record);
    return sOk;
}

// ---- the serializer ----

BinarySerializer::BinarySerializer(IServiceLocator* locator)
    : BinarySerializer(locator, nullptr, 0, true)
{
}

BinarySerializer::BinarySerializer(IServiceLocator* locator, IMetaInfoProvider* provider,
                                   std::uint32_t mode, bool use_registry)
    : ObjectRootEx(locator), walker_(locator, provider, use_registry)
{
    // Accepts 0 and 1. The test runs after walker_ has been built, because members are initialised
    // before the constructor's body.
    if (mode > 1)
        throw CheckFailedException(kBinarySerializerSource, kModeCheckLine);
}

namespace {

// The chain of one operation of the second interface.
class FailureChain : public FailureChainHead {
public:
    using FailureChainHead::FailureChainHead;

    // Runs `body`; an exception becomes its mapped code and, when the caller asked for
    // failures, a record of its own at the end of the chain.
    template <class Body>
    result_t Guard(IServiceLocator* locator, Body&& body) noexcept
    {
        // The method is noexcept, so anything thrown in body has to end here. Creating the record
        // may throw in turn, hence the inner try; the mapped code is taken first and is returned
        // either way.
        try {
            return body();
        } catch (...) {
            const result_t code = ManageCurrentException();
            if (out_) {
                try {
                    BinarySerializationError::Append(
                        &head_, new BinarySerializationError(locator, code, nullptr, nullptr, -1));
                } catch (...) {
                    // Without memory for the record the code alone reports the failure.
                }
            }
            return code;
        }
    }

    // On failure the chain, each record with the final offset, goes to the caller; on success
    // the caller's slot is cleared.
    void Finish(result_t result, std::uint32_t offset)
    {
        if (!out_)
            return;
        // Records may exist even after success, since OnFieldError collects them along the way.
        // They are not handed over then, and the caller sees null.
        if (Succeeded(result)) {
            *out_ = nullptr;
            return;
        }
        // The offset is known once the operation has stopped, so it is filled in for the whole
        // chain at the end and is the same in each record.
        BinarySerializationError::SetOffsets(head_, offset);
        HandOver();
    }
};

}  // namespace

// Writes the header and then the object. Once BeginSerialize has run, EndSerialize is called with
// the result of the walk, failed or not, and has the last word on it. A block that was allocated
// stays in output, and the caller must hand it out or free it, also after a failure.
result_t BinarySerializer::Write(const ObjectDescriptorPair& object, OutputBuffer& output,
                                 std::uint32_t flags, ISerializationError** failures)
{
    result_t result = WriteHeader(output, flags);
    if (Failed(result))
        return result;
    BinaryContext context;
    context.descriptor = object.descriptor;
    context.failures = failures;
    context.output = &output;
    context.flags = flags;
    walker_.BeginSerialize(context);
    result = walker_.Serialize(context, object.object, object.descriptor);
    return walker_.EndSerialize(context, result);
}

// Flags of 0 mean an ordinary header and relative frames around nested objects.
result_t BinarySerializer::Serialize(const void* object, const MetaInfo* descriptor,
                                     IAllocator* allocator, void** buffer, std::uint32_t* size)
{
    const ObjectDescriptorPair pair{object, descriptor};
    return SerializeEx(&pair, allocator, buffer, size, 0);
}

// buffer and size work in both directions: on entry they give the caller's block and its capacity,
// on success the block used and the bytes written. If the block was too small and there is an
// allocator, *buffer becomes a new block, and the old one still belongs to the caller.
result_t BinarySerializer::SerializeEx(const ObjectDescriptorPair* object, IAllocator* allocator,
                                       void** buffer, std::uint32_t* size, std::uint32_t flags)
{
    return CallGuarded([&] {
        if (!buffer)
            throw CheckFailedException(kBinarySerializerSource, kBufferCheckLine);
        if (!object || !object->descriptor || !size)
            return eInvalidArg;
        OutputBuffer output;
        output.data = static_cast<std::uint8_t*>(*buffer);
        output.capacity = *size;
        output.allocator = allocator;
        output.callers_block = output.data ? 1 : 0;
        output.mode = (flags & binary_flags::kCountingAllowed) ? OutputBuffer::kCountingAllowed : 0;
        result_t result = sOk;
        try {
            result = Write(*object, output, flags, nullptr);
        } catch (...) {
            // A block that is not the caller's came from the allocator, so the allocator cannot be
            // null here. The block is freed before the exception goes on, as nobody else knows of
            // it.
            if (output.data && !output.callers_block)
                allocator->Free(output.data);
            throw;
        }
        bool handed_out = false;
        if (Succeeded(result)) {
            *size = output.length;
            // A counting pass has measured the object without storing it whole. With a null
            // buffer, a size of 0, no allocator and an object of 40 bytes, *size becomes 40 and
            // eBufferTooSmall asks the caller to come back with that much room.
            if (output.counting()) {
                result = eBufferTooSmall;
            } else {
                *buffer = output.data;
                handed_out = true;
                result = sOk;
            }
        }
        // Covers the failures returned as codes. A block is freed here unless it was handed out or
        // belongs to the caller.
        if (!handed_out && output.data && !output.callers_block && allocator)
            allocator->Free(output.data);
        return result;
    });
}

result_t BinarySerializer::SerializeToRange(const ObjectDescriptorPair* object,
                                            IAllocator* allocator, const std::uint32_t* flags,
                                            ByteRange* buffer, ISerializationError** failures)
{
    FailureChain chain(failures);
    // Declared outside the lambda, so that its block can be freed and its length reported after
    // Guard has caught an exception.
    OutputBuffer output;
    const result_t result = chain.Guard(GetServiceLocator(), [&] {
        if (!object || !object->descriptor || !buffer || !flags)
            return eInvalidArg;
        output.data = buffer->begin;
        // A range without a start has no capacity, whatever its end says, so the first append has
        // to allocate.
        output.capacity = buffer->begin ? buffer->size() : 0;
        output.allocator = allocator;
        output.callers_block = output.data ? 1 : 0;
        const result_t written = Write(*object, output, *flags, chain.slot());
        if (Succeeded(written)) {
            // begin may now point to a new block from the allocator. The range is changed on
            // success alone, so after a failure the caller still has the block it passed in.
            buffer->begin = output.data;
            buffer->end = output.data + output.length;
            return sOk;
        }
        return written;
    });
    if (Failed(result) && output.data && !output.callers_block && allocator)
        allocator->Free(output.data);
    // length is still valid after the block is freed, and tells how far writing came before it
    // failed.
    chain.Finish(result, output.length);
    return result;
}

result_t BinarySerializer::GetSerializedSize(const ObjectDescriptorPair* object,
                                             const std::uint32_t* flags, std::uint32_t* size,
                                             ISerializationError** failures)
{
    FailureChain chain(failures);
    OutputBuffer output;
    // With counting allowed and no block or allocator supplied here, the write just adds up
    // lengths. It walks the whole object as a real write does, so the flags must be those of the
    // later write for the size to fit.
    output.mode = OutputBuffer::kCountingAllowed;
    const result_t result = chain.Guard(GetServiceLocator(), [&] {
        if (!object || !object->descriptor || !flags || !size)
            return eInvalidArg;
        const result_t written = Write(*object, output, *flags, chain.slot());
        if (Succeeded(written))
            *size = output.length;
        return Failed(written) ? written : sOk;
    });
    chain.Finish(result, output.length);
    return result;
}

result_t BinarySerializer::Read(const ByteRange& input, SerObjectPtr* target,
                                std::uint32_t* flags, std::uint32_t* version,
                                std::uint32_t* consumed, ISerializationError** failures)
{
    InputCursor cursor;
    cursor.data = input.begin;
    // Both start at the full input. limit is what framed objects narrow and restore, while a null
    // begin is treated as empty input.
    cursor.size = cursor.limit = input.begin ? input.size() : 0;
    const std::uint32_t caller_flags = *flags;
    *version = 1;
    // Non-zero caller flags must equal the stored ones, because a different flag set means a
    // different layout. The mismatch returns before *consumed is set, and DeserializeFromRange
    // relies on that code to leave its range alone.
    if (!(caller_flags & (binary_flags::kNoHeader | binary_flags::kCompatibility))) {
        std::uint16_t stored_version = 0;
        std::uint16_t stored_flags = 0;
        GetLittleEndian(cursor, &stored_version);
        GetLittleEndian(cursor, &stored_flags);
        *version = stored_version;
        if (caller_flags == 0)
            *flags = stored_flags;
        else if (caller_flags != stored_flags)
            return eInvalidSignature;
    }
    BinaryContext context;
    context.descriptor = target->descriptor();
    context.failures = failures;
    context.input = &cursor;
    context.flags = caller_flags;
    void* object = target->get();
    const MetaInfo* descriptor = target->descriptor();
    walker_.BeginDeserialize(context);
    result_t result = walker_.Deserialize(context, &object, &descriptor);
    // An object made during the read passes to an empty target, with the allocator that goes with
    // it. A target that already held an object was filled in place and needs no change. This comes
    // before EndDeserialize, so the object has its owner by then.
    if (Succeeded(result) && target->empty() && object)
        target->Attach(object, descriptor, walker_.allocator());
    result = walker_.EndDeserialize(context, result);
    *consumed = cursor.position;
    return result;
}

// Fills *object if it is not null, and otherwise returns the object that was read. descriptor
// gives the expected type. The input needs the ordinary header, since flags of 0 are passed on.
result_t BinarySerializer::Deserialize(const void* data, std::uint32_t size, void** object,
                                       const MetaInfo* descriptor)
{
    return CallGuarded([&] {
        if (!data)
            throw CheckFailedException(kBinarySerializerSource, kDataCheckLine);
        if (!object)
            return eInvalidArg;
        auto* begin = static_cast<std::uint8_t*>(const_cast<void*>(data));
        const ByteRange input{begin, begin + size};
        SerObjectPtr holder(*object, descriptor, nullptr);
        std::uint32_t consumed = 0;
        const result_t result = DeserializeEx(&input, &holder, &consumed, 0);
        // Detach takes the object out of the holder, so the caller owns it from here. On failure
        // *object keeps its old value.
        if (Succeeded(result))
            *object = holder.Detach();
        return result;
    });
}

// The flags and version found in the header go into locals and are not returned, and no failure
// records are collected. Callers that need them use DeserializeFromRange.
result_t BinarySerializer::DeserializeEx(const ByteRange* input, SerObjectPtr* target,
                                         std::uint32_t* consumed, std::uint32_t flags)
{
    return CallGuarded([&] {
        if (!input || !target || !consumed)
            return eInvalidArg;
        std::uint32_t version = 0;
        return Read(*input, target, &flags, &version, consumed, nullptr);
    });
}

// The first array element holds the flags, in and out, and the second receives the version.
result_t BinarySerializer::DeserializeFromRange(SerObjectPtr* target,
                                                std::uint32_t flags_and_version[2],
                                                ByteRange* input, ISerializationError** failures)
{
    FailureChain chain(failures);
    // Starts at 0, so that the failure offset is defined when Read is not reached or returns
    // before setting it.
    std::uint32_t consumed = 0;
    const result_t result = chain.Guard(GetServiceLocator(), [&] {
        if (!target || !flags_and_version || !input)
            return eInvalidArg;
        const result_t read = Read(*input, target, &flags_and_version[0], &flags_and_version[1],
                                   &consumed, chain.slot());
        // The range is cut to the part that was read: 40 bytes consumed out of 100 leave end at
        // begin + 40. This also happens after other failures, where it shows how far reading came;
        // after a flag mismatch the range stays whole for another attempt.
        if (read != eInvalidSignature && input->begin)
            input->end = input->begin + consumed;
        return read;
    });
    chain.Finish(result, consumed);
    return result;
}

}  // namespace orx
