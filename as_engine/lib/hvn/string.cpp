/*
 * Moves strings between memory and three record forms: a length varint followed by the bytes,
 * tagged text, and a JSON-like form. Binary decoding is resumable: the inherited coding state
 * holds a step and the bytes still owed, so one string can arrive over several Decode calls on the
 * same object. Step 0 expects the length and step 1 expects text; finishing returns the state to
 * idle. Tagged reading has no such memory and stores nothing until the closing tag is in the
 * input.
 */
#include "hvn/string.h"

#include <algorithm>

#include "ZUtils/zaf_error.h"
#include "hvn/binary_coding.h"
#include "hvn/text_coding.h"

namespace hvn {

String::String(const ZafAllocator* allocator) : TEString<char>(allocator)
{
}

String::String(const ZafAllocator* allocator, const char* text, std::int32_t length)
    : TEString<char>(allocator, text, length)
{
}

// A source caught in the middle of decoding passes on the text it has so far, but the copy's next
// Decode expects a new length.
String::String(const String& other) : TEString<char>(other), Atom()
{
}

String& String::operator=(const String& other)
{
    TEString<char>::operator=(other);
    // Without this reset, a target that was part way through decoding would append its outstanding
    // bytes to the newly assigned text.
    ClearCodingState();
    return *this;
}

CodeResult String::Encode(WriteCallback writer, void* user_data) const
{
    const CodeResult counted = hvn_varint_encode(static_cast<std::uint32_t>(length()), writer, user_data);
    if (!counted.done())
        return CodeResult::Fail();
    // An empty string makes one writer call, the length. If the text fails, the count still
    // reports the length bytes already written.
    if (length() > 0 && !hvn_write_bytes(data(), static_cast<std::uint64_t>(length()), writer, user_data).done())
        return CodeResult::Fail(counted.count);
    return CodeResult::Done(counted.count + static_cast<std::uint64_t>(length()));
}

CodeResult String::Decode(const void* bytes, std::uint64_t length)
{
    if (!bytes)
        return CodeResult::Fail();
    const auto* input = static_cast<const char*>(bytes);
    std::uint64_t consumed = 0;
    if (state_.step == 0) {
        std::uint64_t announced = 0;
        const CodeResult counted = hvn_varint_decode(&announced, input, length);
        // The state is still at step 0 here, so after a cut length the caller passes the same
        // bytes again.
        if (!counted.done())
            return counted;
        // Refused before anything is reserved or copied: the string cannot hold it.
        if (announced > static_cast<std::uint64_t>(kMaxDecodedLength))
            return CodeResult::Fail(counted.count);
        consumed = counted.count;
        // The buffer grows with the bytes that arrive, never ahead of them.
        const std::uint64_t first_piece = std::min(announced, length - consumed);
        // The extra byte is for the terminator; the limit check above keeps this sum within 32
        // bits.
        if (!Reserve(static_cast<std::int32_t>(first_piece) + 1))
            throw ZAFErrorException(ZAF_ERROR_NO_MEMORY);
        Empty();
        state_.step = 1;
        state_.remaining = announced;
    } else if (state_.step != 1) {
        ClearCodingState();
        return CodeResult::Done(0);
    }
    // With input 05 61 62, five bytes are announced and two appended, leaving three and returning
    // More(3); a later call with three bytes finishes with Done(3).
    const std::uint64_t piece = std::min(state_.remaining, length - consumed);
    if (piece > 0 && Append(input + consumed, static_cast<std::int32_t>(piece)) != ZAF_OK)
        throw ZAFErrorException(ZAF_ERROR_NO_MEMORY);
    consumed += piece;
    state_.remaining -= piece;
    if (state_.remaining > 0)
        return CodeResult::More(consumed);
    ClearCodingState();
    return CodeResult::Done(consumed);
}

CodeResult String::WriteXml(WriteCallback writer, void* user_data, std::int32_t depth,
                            const char* name) const
{
    return hvn_text_encode_raw(c_str(), static_cast<std::uint64_t>(length()), writer, user_data, depth,
                               name ? name : TypeName());
}

CodeResult String::ReadXml(const char* input, std::uint64_t length, std::int32_t depth, const char* name)
{
    const char* found = nullptr;
    std::uint64_t found_length = 0;
    const CodeResult opening =
        text::ReadOpeningTag(input, length, depth, name ? name : TypeName(), &found, &found_length);
    if (!opening.done())
        return opening;
    const std::uint64_t start = opening.count;
    const std::int64_t closing = text::FindClosingTag(input + start, length - start, found, found_length);
    if (closing < 0)
        return CodeResult::More(length);
    // The limit is tested before the cast, so a longer run never reaches Assign with a narrowed
    // length.
    if (closing > kMaxDecodedLength || Assign(input + start, static_cast<std::int32_t>(closing)) != ZAF_OK)
        throw ZAFErrorException(ZAF_ERROR_NO_MEMORY);
    // The 3 counts the characters of "</" and ">" around the name: "<a>hi</a>" gives 3 + 2 + 1 + 3
    // = 9.
    return CodeResult::Done(start + static_cast<std::uint64_t>(closing) + found_length + 3);
}

CodeResult String::WriteJson(WriteCallback writer, void* user_data, std::int32_t depth,
                             const char* name) const
{
    return hvn_json_encode_text(c_str(), static_cast<std::uint64_t>(length()), writer, user_data, depth, name);
}

const char* String::TypeName() const
{
    return "String";
}

CodeResult OctetString::WriteJson(WriteCallback writer, void* user_data, std::int32_t depth,
                                  const char* name) const
{
    return hvn_text_encode_notsupported(data(), writer, user_data, depth, name);
}

}  // namespace hvn
