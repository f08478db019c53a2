/*
 * Converts text between UTF-8 and UTF-16 and joins paths on top of that. The public conversions
 * find the bounds of their input and pass them to one decoder and one encoder, where a failed
 * conversion becomes an exception. Copying a vector of 8-bit strings is the exception: it involves
 * no conversion and no check of the bytes.
 */
#include "oem/helpers/qd_sdk/to_string.h"

#include <cstring>

#include "orx/exception.h"
#include "orx/text_conversion.h"

namespace qd_sdk {
namespace {

constexpr const char* kToString = "to_string";
constexpr std::int32_t kConversionLine = 155;

void CheckConversion(orx::result_t result)
{
    if (orx::Failed(result))
        throw orx::CheckResultFailedException(kToString, kConversionLine, result);
}

orx::string_t DecodeUtf8(const char* begin, const char* end)
{
    orx::string_t decoded;
    CheckConversion(orx::text::Utf8ToUtf16(begin, end, decoded, 0));
    return decoded;
}

std::string EncodeUtf8(const char16_t* begin, const char16_t* end)
{
    std::string encoded;
    CheckConversion(orx::text::Utf16ToUtf8StdString(begin, end, encoded));
    return encoded;
}

std::string Join(const std::string& dir, const orx::string_t& name)
{
    orx::string_t joined = FromUtf8StdString(dir);
    if (!name.empty()) {
        // A slash is added only between two non-empty parts when the first lacks one: "a" and "b"
        // give "a/b", "a/" and "b" also give "a/b", an empty directory gives "b", and an empty
        // name leaves the directory as it was.
        const bool separator = !joined.empty() && joined[joined.size() - 1] != u'/';
        joined.reserve_extra((separator ? 1 : 0) + name.size());
        if (separator)
            joined.push_back(u'/');
        joined.append(name);
    }
    return ToUtf8String(joined);
}

}  // namespace

std::string ToUtf8String(const orx::string_t& text)
{
    return EncodeUtf8(text.data(), text.data() + text.size());
}

std::string ToUtf8StdString(const char16_t* text)
{
    // Null counts as empty text here, whereas FromUtf8 rejects it.
    if (!text)
        return std::string();
    return EncodeUtf8(text, text + std::char_traits<char16_t>::length(text));
}

orx::string_t FromUtf8(const char* text)
{
    // Throws on null, so strlen below is not reached with it.
    if (!text)
        CheckConversion(orx::eInvalidArg);
    return DecodeUtf8(text, text + std::strlen(text));
}

orx::string_t FromUtf8StdString(const std::string& text)
{
    // Bounded by the size and not by a terminator, so embedded zero characters are part of the
    // conversion.
    return DecodeUtf8(text.data(), text.data() + text.size());
}

std::vector<std::string> ToStdStrings(const orx::vector_t<orx::string8_t>& texts)
{
    std::vector<std::string> copies;
    copies.reserve(texts.size());
    for (const orx::string8_t& text : texts)
        copies.emplace_back(text.data(), text.size());
    return copies;
}

std::string JoinUtf8Path(const std::string& dir, const char* name)
{
    return Join(dir, FromUtf8(name));
}

std::string JoinUtf8Path(const std::string& dir, const std::string& name)
{
    return Join(dir, FromUtf8StdString(name));
}

}  // namespace qd_sdk
