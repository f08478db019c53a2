// The hooks and descriptors of the network-address value types.
#include "orx/ip_types.h"

#include <cstdint>

#include "orx/ip_text.h"
#include "orx/exception_mapping.h"
#include "orx/generated_meta_info_ops.h"
#include "orx/istorage.h"
#include "orx/meta_info_catalogue.h"
#include "orx/variant.h"

namespace orx {

namespace {

// The name of the one value a value type keeps in its storage node.
constexpr const char* kValueName = "value";

// ---- Binary forms: little-endian numbers in the order of the data model ---------------------

class ByteWriter {
public:
    // Keeps no end pointer, so the caller provides room for every byte it puts, as WriteV2 does by
    // resizing to BinarySize first.
    explicit ByteWriter(std::uint8_t* at) : at_(at) {}

    // Keeps only the low 8 bits, which lets Put16 and Put32 pass a wider number and shift it down
    // without masking.
    void Put8(std::uint32_t v) { *at_++ = static_cast<std::uint8_t>(v); }
    void Put16(std::uint32_t v)
    {
        Put8(v);
        Put8(v >> 8);
    }
    void Put32(std::uint32_t v)
    {
        Put16(v);
        Put16(v >> 16);
    }
    // The words go out from index 0, which holds the last 32 bits of the address, so ::1 starts
    // with the byte 1 and the first group of the text form comes last.
    void PutWords(const ipv6_t& address)
    {
        for (const std::uint32_t word : address.words)
            Put32(word);
    }

private:
    std::uint8_t* at_;
};

// The counterpart of ByteWriter. It knows no end either, so each Get of a ValueForm compares the
// bytes left with the size before reading a value.
class ByteReader {
public:
    explicit ByteReader(const std::uint8_t* at) : at_(at) {}

    std::uint32_t Get8() { return *at_++; }
    std::uint32_t Get16()
    {
        // The low half is read in a statement of its own because the order in which the two
        // operands of | are evaluated is not fixed; two reads in one expression could swap the
        // halves.
        const std::uint32_t low = Get8();
        return low | (Get8() << 8);
    }
    std::uint32_t Get32()
    {
        const std::uint32_t low = Get16();
        return low | (Get16() << 16);
    }
    void GetWords(ipv6_t& address)
    {
        for (std::uint32_t& word : address.words)
            word = Get32();
    }
    const std::uint8_t* position() const { return at_; }

private:
    const std::uint8_t* at_;
};

// Byte counts of the binary forms, which the Put and Get functions must match: 6 is a 4-byte
// address and a 2-byte port, 22 is 16 address bytes, a 2-byte port and a 4-byte scope. A change to
// a layout needs the same change here.
constexpr std::uint32_t kIpv4Size = 4;
constexpr std::uint32_t kIpv4EndpointSize = 6;
constexpr std::uint32_t kIpv6Size = 16;
constexpr std::uint32_t kIpv6EndpointSize = 22;
constexpr std::uint32_t kFamilySize = 1;

void PutIpv4Endpoint(ByteWriter& out, const ipv4_endpoint_t& value)
{
    out.Put32(value.address.address);
    out.Put16(value.port);
}

// The port comes before the scope here, unlike in the text form, where the scope is written first;
// GetIpv6Endpoint has to read in the same order.
void PutIpv6Endpoint(ByteWriter& out, const ipv6_endpoint_t& value)
{
    out.PutWords(value.address);
    out.Put16(value.port);
    out.Put32(value.scope_id);
}

ipv4_endpoint_t GetIpv4Endpoint(ByteReader& in)
{
    ipv4_endpoint_t value;
    value.address.address = in.Get32();
    value.port = static_cast<std::uint16_t>(in.Get16());
    return value;
}

ipv6_endpoint_t GetIpv6Endpoint(ByteReader& in)
{
    ipv6_endpoint_t value;
    in.GetWords(value.address);
    value.port = static_cast<std::uint16_t>(in.Get16());
    value.scope_id = in.Get32();
    return value;
}

// The size of the family-led form after its family byte; false for an unknown family.
bool FamilyPayloadSize(std::uint32_t family, std::uint32_t v4, std::uint32_t v6,
                       std::uint32_t& size)
{
    // Having no family is a known case with a payload of 0, so success is reported apart from the
    // size; a size of 0 alone does not mean an unknown family.
    switch (family) {
    case kIpFamilyNone: size = 0; return true;
    case kIpFamilyV4: size = v4; return true;
    case kIpFamilyV6: size = v6; return true;
    default: return false;
    }
}

// ---- The per-type forms ---------------------------------------------------------------------

// What a hook needs of one type: its text form (Format, Parse) and its binary form (BinarySize,
// 0 for a value that has none; Put into exactly that many bytes; Get from `left` bytes, which
// fails with eInvalidSize when they are too few and eNotSupported for an unknown family).
template <class T>
struct ValueForm;

template <>
struct ValueForm<ipv4_t> {
    static void Format(const ipv4_t& v, IpText& text)
    {
        FormatIpv4(v.address, 0, text);
    }
    static bool Parse(const char* text, std::uint32_t length, ipv4_t& v)
    {
        ipv4_endpoint_t endpoint;
        if (!ParseIpv4Endpoint(text, length, endpoint))
            return false;
        v = endpoint.address;
        return true;
    }
    static std::uint32_t BinarySize(const ipv4_t&) { return kIpv4Size; }
    static void Put(ByteWriter& out, const ipv4_t& v) { out.Put32(v.address); }
    static result_t Get(ByteReader& in, std::uint32_t left, ipv4_t& v)
    {
        if (left < kIpv4Size)
            return eInvalidSize;
        v.address = in.Get32();
        return sOk;
    }
};

template <>
struct ValueForm<ipv4_endpoint_t> {
    static void Format(const ipv4_endpoint_t& v, IpText& text)
    {
        FormatIpv4(v.address.address, v.port, text);
    }
    static bool Parse(const char* text, std::uint32_t length, ipv4_endpoint_t& v)
    {
        return ParseIpv4Endpoint(text, length, v);
    }
    static std::uint32_t BinarySize(const ipv4_endpoint_t&) { return kIpv4EndpointSize; }
    static void Put(ByteWriter& out, const ipv4_endpoint_t& v) { PutIpv4Endpoint(out, v); }
    static result_t Get(ByteReader& in, std::uint32_t left, ipv4_endpoint_t& v)
    {
        if (left < kIpv4EndpointSize)
            return eInvalidSize;
        v = GetIpv4Endpoint(in);
        return sOk;
    }
};

template <>
struct ValueForm<ipv6_t> {
    static void Format(const ipv6_t& v, IpText& text) { FormatIpv6(v, 0, 0, text); }
    // As with ipv4_t, the endpoint parser does the work, and a scope, or a port after brackets, is
    // checked and then dropped.
    static bool Parse(const char* text, std::uint32_t length, ipv6_t& v)
    {
        ipv6_endpoint_t endpoint;
        if (!ParseIpv6Endpoint(text, length, endpoint))
            return false;
        v = endpoint.address;
        return true;
    }
    static std::uint32_t BinarySize(const ipv6_t&) { return kIpv6Size; }
    static void Put(ByteWriter& out, const ipv6_t& v) { out.PutWords(v); }
    static result_t Get(ByteReader& in, std::uint32_t left, ipv6_t& v)
    {
        if (left < kIpv6Size)
            return eInvalidSize;
        in.GetWords(v);
        return sOk;
    }
};

template <>
struct ValueForm<ipv6_endpoint_t> {
    static void Format(const ipv6_endpoint_t& v, IpText& text)
    {
        FormatIpv6(v.address, v.scope_id, v.port, text);
    }
    static bool Parse(const char* text, std::uint32_t length, ipv6_endpoint_t& v)
    {
        return ParseIpv6Endpoint(text, length, v);
    }
    static std::uint32_t BinarySize(const ipv6_endpoint_t&) { return kIpv6EndpointSize; }
    static void Put(ByteWriter& out, const ipv6_endpoint_t& v) { PutIpv6Endpoint(out, v); }
    static result_t Get(ByteReader& in, std::uint32_t left, ipv6_endpoint_t& v)
    {
        if (left < kIpv6EndpointSize)
            return eInvalidSize;
        v = GetIpv6Endpoint(in);
        return sOk;
    }
};

template <>
struct ValueForm<ip_t> {
    // A family other than v4 and v6 writes nothing, so the text stays as the caller constructed
    // it.
    static void Format(const ip_t& v, IpText& text)
    {
        if (v.family == kIpFamilyV4)
            FormatIpv4(v.v4.address, 0, text);
        else if (v.family == kIpFamilyV6)
            FormatIpv6(v.v6, 0, 0, text);
    }
    // Empty text succeeds with kIpFamilyNone, and then neither address is touched. Only the
    // address of the family found is copied; the other member keeps its old content, so the family
    // tells which one counts.
    static bool Parse(const char* text, std::uint32_t length, ip_t& v)
    {
        ip_endpoint_t endpoint;
        if (!ParseIpEndpoint(text, length, endpoint))
            return false;
        if (endpoint.family == kIpFamilyV4)
            v.v4 = endpoint.v4.address;
        else if (endpoint.family == kIpFamilyV6)
            v.v6 = endpoint.v6.address;
        v.family = endpoint.family;
        return true;
    }
    // The family byte counts too: 5 bytes for v4, 17 for v6 and 1 for no family, which leaves 0
    // free to mean that there is no binary form.
    static std::uint32_t BinarySize(const ip_t& v)
    {
        std::uint32_t payload = 0;
        return FamilyPayloadSize(v.family, kIpv4Size, kIpv6Size, payload) ? kFamilySize + payload
                                                                          : 0;
    }
    static void Put(ByteWriter& out, const ip_t& v)
    {
        out.Put8(v.family);
        if (v.family == kIpFamilyV4)
            out.Put32(v.v4.address);
        else if (v.family == kIpFamilyV6)
            out.PutWords(v.v6);
    }
    // The family byte is judged before the length of the payload, so an unknown family gives
    // eNotSupported even when nothing follows it.
    static result_t Get(ByteReader& in, std::uint32_t left, ip_t& v)
    {
        if (left < kFamilySize)
            return eInvalidSize;
        const std::uint32_t family = in.Get8();
        std::uint32_t payload = 0;
        if (!FamilyPayloadSize(family, kIpv4Size, kIpv6Size, payload))
            return eNotSupported;
        if (left - kFamilySize < payload)
            return eInvalidSize;
        if (family == kIpFamilyV4)
            v.v4.address = in.Get32();
        else if (family == kIpFamilyV6)
            in.GetWords(v.v6);
        v.family = family;
        return sOk;
    }
};

template <>
struct ValueForm<ip_endpoint_t> {
    static void Format(const ip_endpoint_t& v, IpText& text)
    {
        if (v.family == kIpFamilyV4)
            FormatIpv4(v.v4.address.address, v.v4.port, text);
        else if (v.family == kIpFamilyV6)
            FormatIpv6(v.v6.address, v.v6.scope_id, v.v6.port, text);
    }
    static bool Parse(const char* text, std::uint32_t length, ip_endpoint_t& v)
    {
        return ParseIpEndpoint(text, length, v);
    }
    // 1 byte without a family, 7 for v4 and 23 for v6. WriteV2 sizes its output by this, so Put
    // must agree with it.
    static std::uint32_t BinarySize(const ip_endpoint_t& v)
    {
        std::uint32_t payload = 0;
        return FamilyPayloadSize(v.family, kIpv4EndpointSize, kIpv6EndpointSize, payload)
                   ? kFamilySize + payload
                   : 0;
    }
    static void Put(ByteWriter& out, const ip_endpoint_t& v)
    {
        out.Put8(v.family);
        if (v.family == kIpFamilyV4)
            PutIpv4Endpoint(out, v.v4);
        else if (v.family == kIpFamilyV6)
            PutIpv6Endpoint(out, v.v6);
    }
    static result_t Get(ByteReader& in, std::uint32_t left, ip_endpoint_t& v)
    {
        if (left < kFamilySize)
            return eInvalidSize;
        const std::uint32_t family = in.Get8();
        std::uint32_t payload = 0;
        if (!FamilyPayloadSize(family, kIpv4EndpointSize, kIpv6EndpointSize, payload))
            return eNotSupported;
        if (left - kFamilySize < payload)
            return eInvalidSize;
        if (family == kIpFamilyV4)
            v.v4 = GetIpv4Endpoint(in);
        else if (family == kIpFamilyV6)
            v.v6 = GetIpv6Endpoint(in);
        v.family = family;
        return sOk;
    }
};

// The hook of one value type. The locator is not used.
template <class T>
class IpValueHook final : public ValueHook {
public:
    // The hook has no fields of its own, and the constexpr constructor lets kHook be a constant
    // that needs no run-time set-up.
    constexpr IpValueHook() = default;

    // The text as the 8-bit value "value" of the node.
    result_t SaveV2(IServiceLocator*, const void* value, IStorage* node) const override
    {
        if (!value || !node)
            return eInvalidArg;
        return CallGuarded([&] {
            IpText text;
            ValueForm<T>::Format(*static_cast<const T*>(value), text);
            Variant stored;
            stored.Set<vtString8>(text.text, text.length);
            return node->SetValue(kValueName, &stored, nullptr);
        });
    }

    // The storage's failure as it is; eUnspecifiedError for text that does not parse.
    result_t LoadV2(IServiceLocator*, void** destination, IStorage* node) const override
    {
        if (!destination || !*destination || !node)
            return eInvalidArg;
        return CallGuarded([&] {
            Variant stored;
            // The variant is typed as an 8-bit string before the read. Its content is fetched by
            // that type afterwards, and a null result counts as text that does not parse.
            stored.Set<vtString8>();
            const result_t read = node->GetValue(kValueName, &stored, nullptr);
            if (Failed(read))
                return read;
            const string8_t* text = stored.Get<vtString8>();
            // The destination must already point at an object of type T; none is created here. It
            // can be parsed into directly because each Parse writes its result only on success, so
            // bad text leaves the old value.
            T& target = *static_cast<T*>(*destination);
            if (!text || !ValueForm<T>::Parse(text->data(), text->size(), target))
                return eUnspecifiedError;
            return sOk;
        });
    }

    // eNotSupported for a family without a binary form.
    result_t WriteV2(IServiceLocator*, const void* value,
                     vector_t<std::uint8_t>* out) const override
    {
        if (!value || !out)
            return eInvalidArg;
        const T& v = *static_cast<const T*>(value);
        // Worked out before the vector is touched, so a value without a binary form is refused
        // with the output unchanged.
        const std::uint32_t size = ValueForm<T>::BinarySize(v);
        if (size == 0)
            return eNotSupported;
        return CallGuarded([&] {
            // Put writes from the start of the vector, so what it held before is replaced, not
            // appended to.
            out->resize(size);
            ByteWriter writer(out->data());
            ValueForm<T>::Put(writer, v);
            return sOk;
        });
    }

    // Reads from the cursor and moves it past the value; on a failure it stays where it was.
    result_t ReadV2(IServiceLocator*, void** destination, ReadCursor* input) const override
    {
        // An empty input may be two null pointers.
        if (!destination || !*destination || !input || input->end < input->current ||
            (!input->current && input->end))
            return eInvalidArg;
        ByteReader reader(input->current);
        // The value is read into a copy of the current one and stored only on success, so a
        // failure changes neither the target nor the cursor. Starting from the old value also
        // keeps the address member that the incoming family does not use.
        T value = *static_cast<const T*>(*destination);
        const result_t read = ValueForm<T>::Get(
            reader, static_cast<std::uint32_t>(input->end - input->current), value);
        if (Failed(read))
            return read;
        *static_cast<T*>(*destination) = value;
        input->current = reader.position();
        return sOk;
    }
};

template <class T>
inline constexpr IpValueHook<T> kHook{};

// One self field with the hook, then the terminator.
template <class T>
inline constexpr MetaInfoField kFields[] = {
    {MetaInfoTraits<T>::kId, "", type_word::kValueTypeSelf, 0, 0, &kHook<T>, nullptr,
     detail::GetFieldTypeRecord<T>(), 0},
    kFieldTableEnd,
};

// Ties the type's id, name and size to its field table and operations. These are all constants, so
// the descriptors below are built at compile time.
template <class T>
constexpr MetaInfo Describe(const char* name)
{
    return {MetaInfoTraits<T>::kId, name, sizeof(T), kFields<T>, &detail::kGeneratedMetaInfoOps<T>};
}

constexpr MetaInfo kIpv4Descriptor = Describe<ipv4_t>("ipv4_t");
constexpr MetaInfo kIpv6Descriptor = Describe<ipv6_t>("ipv6_t");
constexpr MetaInfo kIpDescriptor = Describe<ip_t>("ip_t");
constexpr MetaInfo kIpv4EndpointDescriptor = Describe<ipv4_endpoint_t>("ipv4_endpoint_t");
constexpr MetaInfo kIpv6EndpointDescriptor = Describe<ipv6_endpoint_t>("ipv6_endpoint_t");
constexpr MetaInfo kIpEndpointDescriptor = Describe<ip_endpoint_t>("ip_endpoint_t");

}  // namespace

// The descriptors have internal linkage, and these cells are what exposes them outside this
// namespace. Each cell is set to the address of a constant, so it is filled before dynamic
// initialization runs.
const MetaInfo* const MetaInfoTraits<ipv4_t>::cell = &kIpv4Descriptor;
const MetaInfo* const MetaInfoTraits<ipv6_t>::cell = &kIpv6Descriptor;
const MetaInfo* const MetaInfoTraits<ip_t>::cell = &kIpDescriptor;
const MetaInfo* const MetaInfoTraits<ipv4_endpoint_t>::cell = &kIpv4EndpointDescriptor;
const MetaInfo* const MetaInfoTraits<ipv6_endpoint_t>::cell = &kIpv6EndpointDescriptor;
const MetaInfo* const MetaInfoTraits<ip_endpoint_t>::cell = &kIpEndpointDescriptor;

}  // namespace orx
