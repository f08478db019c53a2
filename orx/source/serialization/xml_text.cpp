/*
 * Converts Variant values to the text that an XML storage keeps and back, and maps caller names to
 * element and attribute names. ValueToText and TextToValue both switch on the Variant's base type,
 * so a type that is to survive a round trip needs a case in each. Integers go through Decimal and
 * ReadNumber, strings through EncodeUtf8 and DecodeUtf8, byte data through EncodeHex and
 * DecodeHex. The string and byte readers convert into a local or check the whole text before they
 * touch the Variant.
 */
#include "xml_text.h"

#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "orx/exception.h"
#include "orx/text_conversion.h"
#include "orx/variant.h"
#include "number_text.h"

namespace orx::xml {

namespace {

constexpr std::int32_t kInvalidNameLine = 308;
constexpr const char16_t kInvalidNameMessage[] = u"Invalid character in xml tag name";
constexpr const char kNamePrefix[] = "item_";
constexpr const char kHexDigits[] = "0123456789ABCDEF";

// The ranges are spelled out, so the current locale has no influence. Bytes from 0x80 up pass
// unexamined: a UTF-8 name is accepted without a check that its sequences are well formed.
bool IsNameByte(unsigned char byte)
{
    return (byte >= '0' && byte <= '9') || (byte >= 'a' && byte <= 'z') ||
           (byte >= 'A' && byte <= 'Z') || byte == '_' || byte == '-' || byte == '.' ||
           byte == ':' || byte >= 0x80;
}

// The number rule: spaces and tabs skipped, "0x" or "0X" for hexadecimal, else decimal with a
// minus sign wrapping around; trailing characters are ignored.
bool ReadNumber(const char* text, std::uint64_t* number)
{
    // The blanks go first because the prefix test looks at text[0] and text[1]; " 0x1F" would
    // otherwise be read as decimal and give 0.
    while (*text == ' ' || *text == '\t')
        ++text;
    unsigned long long read = 0;
    const bool hexadecimal = text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    // %llu accepts a sign: "-1" reads as 2^64 - 1, which the cast in StoreNumber turns back into
    // -1 for a signed type. A text without digits gives 0 fields, an empty one EOF, and both fail
    // the test below.
    const int fields = hexadecimal ? std::sscanf(text + 2, "%llx", &read)
                                   : std::sscanf(text, "%llu", &read);
    if (fields != 1)
        return false;
    *number = read;
    return true;
}

// Decodes hexadecimal pairs into `out`, which has room for length / 2 bytes.
bool DecodeHex(const char* text, std::size_t length, std::uint8_t* out)
{
    // With an odd length the last digit has no partner, and text[i + 1] would lie outside the
    // given length.
    if (length % 2 != 0)
        return false;
    for (std::size_t i = 0; i < length; i += 2) {
        const int high = text::HexDigitValue(text[i]);
        const int low = text::HexDigitValue(text[i + 1]);
        if (high < 0 || low < 0)
            return false;
        // The first digit is the high half: "4F" gives 4 << 4 | 15 = 79.
        out[i / 2] = static_cast<std::uint8_t>(high << 4 | low);
    }
    return true;
}

// Checks the pairs before anything is written, so that a bad text leaves the caller's bytes.
bool IsHexText(const char* text, std::size_t length)
{
    if (length % 2 != 0)
        return false;
    for (std::size_t i = 0; i < length; ++i) {
        if (text::HexDigitValue(text[i]) < 0)
            return false;
    }
    return true;
}

// Writes two upper-case digits for a byte, high half first and without separators: the bytes 0x0A
// and 0xFF give "0AFF".
std::string EncodeHex(const std::uint8_t* bytes, std::size_t count)
{
    std::string text;
    text.reserve(count * 2);
    for (std::size_t i = 0; i < count; ++i) {
        text.push_back(kHexDigits[bytes[i] >> 4]);
        text.push_back(kHexDigits[bytes[i] & 0xF]);
    }
    return text;
}

std::string Decimal(std::uint64_t number) { return std::to_string(number); }

// A signed value of up to 32 bits is written sign-extended to 32 bits, as unsigned.
template <class Signed>
std::string SignedDecimal(Signed value)
{
    // An 8-bit -1 becomes the 32-bit -1, then 0xFFFFFFFF, and is written as 4294967295. Reading it
    // back keeps the low 8 bits, which are -1 again.
    return Decimal(static_cast<std::uint32_t>(static_cast<std::int32_t>(value)));
}

// Dereferences the result of Get without a test, so Tag must match the type the Variant holds; the
// cases of ValueToText see to that.
template <variant_tag_t Tag>
const variant_value_t<Tag>& ValueOf(const Variant& value)
{
    return *value.Get<Tag>();
}

// Reads at the full 64 bits and then casts to the type behind Tag. A number too large for an
// integer type is cut to its low bits, not refused: "300" stored in 8 unsigned bits becomes 44.
template <variant_tag_t Tag>
bool StoreNumber(const char* text, Variant& value)
{
    std::uint64_t number = 0;
    if (!ReadNumber(text, &number))
        return false;
    *value.Get<Tag>() = static_cast<variant_value_t<Tag>>(number);
    return true;
}

// Goes from UTF-8 through UTF-16 to the local 8-bit encoding. The result is built in a local
// string and moved out only on success, so a failed conversion leaves the old value.
result_t ReadString8(const char* text, string8_t& out)
{
    const string_t units = DecodeUtf8(text, std::strlen(text));
    string8_t local;
    if (Failed(text::Utf16ToLocal(units.data(), units.data() + units.size(), local, 0)))
        return eInvalidType;
    out = std::move(local);
    return sOk;
}

result_t ReadString16(const char* text, string_t& out)
{
    const std::size_t length = std::strlen(text);
    string_t units = DecodeUtf8(text, length);
    // Getting no units is a failure only if there was something to decode; an empty text is a
    // valid empty string.
    if (length != 0 && units.empty())
        return eInvalidType;
    out = std::move(units);
    return sOk;
}

// Writes into the memory the range already spans and cannot enlarge it. On success end is moved to
// mark what was read: "0AFF" read into 8 bytes leaves a range of 2, which is also all the room a
// next read into it would have.
result_t ReadByteRange(const char* text, ByteRange& range)
{
    const std::size_t length = std::strlen(text);
    if (length == 0)
        return sOk;
    // Both tests must come before DecodeHex, which knows no limit for its output and writes as it
    // goes.
    if (length / 2 > range.size() || !IsHexText(text, length))
        return eInvalidType;
    DecodeHex(text, length, range.begin);
    range.end = range.begin + length / 2;
    return sOk;
}

result_t ReadByteVector(const char* text, vector_t<std::uint8_t>& bytes)
{
    const std::size_t length = std::strlen(text);
    // Checked before the resize, so that a bad text leaves the old content in place. An empty text
    // passes and empties the vector.
    if (!IsHexText(text, length))
        return eInvalidType;
    bytes.resize(static_cast<std::uint32_t>(length / 2));
    DecodeHex(text, length, bytes.data());
    return sOk;
}

}  // namespace

std::string MapName(const char* name)
{
    for (const char* p = name; *p; ++p) {
        if (!IsNameByte(static_cast<unsigned char>(*p))) {
            InvalidArgumentException error(kSource, kInvalidNameLine, eInvalidArg);
            error.SetMessage(kInvalidNameMessage);
            throw error;
        }
    }
    // An empty name fails this test on its terminator and becomes "item_". Digits and underscores
    // are no letters either: "1st" becomes "item_1st" and "_id" becomes "item__id".
    if (std::isalpha(static_cast<unsigned char>(name[0])))
        return name;
    return std::string(kNamePrefix) + name;
}

std::string EncodeUtf8(const char16_t* begin, const char16_t* end)
{
    std::string text;
    // A unit gives at most three bytes, so the text does not have to grow again in the loop.
    text.reserve(static_cast<std::size_t>(end - begin) * 3);
    for (const char16_t* p = begin; p != end; ++p) {
        const std::uint32_t unit = *p;
        if (unit < 0x80) {
            text.push_back(static_cast<char>(unit));
        } else if (unit < 0x800) {
            // 0x00E9 gives 0xC0 | 3 and 0x80 | 0x29, the bytes C3 A9.
            text.push_back(static_cast<char>(0xC0 | unit >> 6));
            text.push_back(static_cast<char>(0x80 | (unit & 0x3F)));
        } else {
            // 0x20AC gives 0xE0 | 2, 0x80 | 2 and 0x80 | 0x2C, the bytes E2 82 AC.
            text.push_back(static_cast<char>(0xE0 | unit >> 12));
            text.push_back(static_cast<char>(0x80 | (unit >> 6 & 0x3F)));
            text.push_back(static_cast<char>(0x80 | (unit & 0x3F)));
        }
    }
    return text;
}

string_t DecodeUtf8(const char* text, std::size_t length)
{
    string_t units;
    // The buffer offers one unit for each input byte and relies on the decoder writing no more
    // than that; the second resize cuts it to the units really written.
    units.resize(static_cast<std::uint32_t>(length));
    const std::uint32_t decoded = text::Utf8ToUtf16Replacing(text, text + length, units.data());
    units.resize(decoded);
    return units;
}

result_t ValueToText(const Variant& value, std::string* text)
{
    switch (value.base_type()) {
    case vtBool: *text = ValueOf<vtBool>(value) ? "1" : "0"; return sOk;
    case vtInt8: *text = SignedDecimal(ValueOf<vtInt8>(value)); return sOk;
    case vtInt16: *text = SignedDecimal(ValueOf<vtInt16>(value)); return sOk;
    case vtInt32: *text = SignedDecimal(ValueOf<vtInt32>(value)); return sOk;
    case vtUInt8: *text = Decimal(ValueOf<vtUInt8>(value)); return sOk;
    case vtUInt16: *text = Decimal(ValueOf<vtUInt16>(value)); return sOk;
    case vtUInt32: *text = Decimal(ValueOf<vtUInt32>(value)); return sOk;
    // A negative value is written as its unsigned counterpart: -1 gives 18446744073709551615,
    // which ReadNumber can hold in full.
    case vtInt64: *text = Decimal(static_cast<std::uint64_t>(ValueOf<vtInt64>(value))); return sOk;
    case vtUInt64: *text = Decimal(ValueOf<vtUInt64>(value)); return sOk;
    case vtDateTime:
        *text = Decimal(static_cast<std::uint64_t>(ValueOf<vtDateTime>(value)));
        return sOk;
    case vtDouble: *text = ScientificText(ValueOf<vtDouble>(value)); return sOk;
    case vtString8: {
        const string8_t& local = ValueOf<vtString8>(value);
        string_t units;
        // Local text reaches UTF-8 by way of UTF-16. If the first step fails, its code is passed
        // on and *text stays as it was.
        const result_t converted =
            text::LocalToUtf16(local.data(), local.data() + local.size(), units, 0);
        if (Failed(converted))
            return converted;
        *text = EncodeUtf8(units.data(), units.data() + units.size());
        return sOk;
    }
    case vtString16: {
        const string_t& units = ValueOf<vtString16>(value);
        *text = EncodeUtf8(units.data(), units.data() + units.size());
        return sOk;
    }
    case vtByteRange: {
        const ByteRange& range = ValueOf<vtByteRange>(value);
        *text = EncodeHex(range.begin, range.size());
        return sOk;
    }
    case vtByteVector: {
        const vector_t<std::uint8_t>& bytes = ValueOf<vtByteVector>(value);
        *text = EncodeHex(bytes.data(), bytes.size());
        return sOk;
    }
    default: return eUnspecifiedError;
    }
}

result_t TextToValue(const char* text, Variant& value)
{
    // The number cases leave their outcome here and share the return at the end; the string and
    // byte cases return a code of their own.
    bool read = true;
    switch (value.base_type()) {
    case vtBool: {
        std::uint64_t number = 0;
        // A boolean is read as a number, so "true" is refused. Only the low 32 bits decide, and a
        // nonzero value is stored as exactly 1.
        read = ReadNumber(text, &number);
        if (read)
            *value.Get<vtBool>() = static_cast<std::uint32_t>(number) != 0 ? 1 : 0;
        break;
    }
    case vtInt8: read = StoreNumber<vtInt8>(text, value); break;
    case vtInt16: read = StoreNumber<vtInt16>(text, value); break;
    case vtInt32: read = StoreNumber<vtInt32>(text, value); break;
    case vtInt64: read = StoreNumber<vtInt64>(text, value); break;
    case vtUInt8: read = StoreNumber<vtUInt8>(text, value); break;
    case vtUInt16: read = StoreNumber<vtUInt16>(text, value); break;
    case vtUInt32: read = StoreNumber<vtUInt32>(text, value); break;
    case vtUInt64: read = StoreNumber<vtUInt64>(text, value); break;
    case vtDateTime: read = StoreNumber<vtDateTime>(text, value); break;
    case vtDouble: read = ReadLeadingDouble(text, value.Get<vtDouble>()); break;
    case vtString8: return ReadString8(text, *value.Get<vtString8>());
    case vtString16: return ReadString16(text, *value.Get<vtString16>());
    case vtByteRange: return ReadByteRange(text, *value.Get<vtByteRange>());
    case vtByteVector: return ReadByteVector(text, *value.Get<vtByteVector>());
    default: return sOk;
    }
    return read ? sOk : eInvalidType;
}

}  // namespace orx::xml
