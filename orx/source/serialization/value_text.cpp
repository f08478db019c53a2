/*
 * Turns typed values into the text of a scalar and back. On the way out the value's base type
 * picks a formatter, and the quoted flag records whether the text stands for a string, date or
 * byte sequence or for a boolean or number. On the way in the target's type picks a parser; a
 * target without a type first gets one from the quoted flag and the shape of the text. The
 * integer, date and byte parsers store their result only after accepting the whole text, so a
 * failure leaves the target as it was.
 */
#include "value_text.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <ctime>
#include <string_view>
#include <type_traits>

#include "orx/datetime.h"
#include "orx/text_conversion.h"
#include "orx/variant.h"
#include "number_text.h"
#include "text_node.h"

namespace orx {

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

// Integers: width 0, right-aligned, blank fill, no show-base.
const text::FieldSpec kDecimal;

// The width is a minimum, filled with zeros from the left: with width 2 the number 5 becomes "05".
text::FieldSpec ZeroPadded(std::uint32_t width)
{
    text::FieldSpec layout;
    layout.width = width;
    layout.fill = '0';
    return layout;
}

void SetText(TextScalar& scalar, std::string_view text, bool quoted)
{
    scalar.text().assign(text.data(), static_cast<std::uint32_t>(text.size()));
    scalar.set_quoted(quoted);
}

template <class Signed>
void SignedText(Signed value, string8_t& out)
{
    using Unsigned = std::make_unsigned_t<Signed>;
    // For the int8 value -128, bits is 128; 0 - 128 is computed as the int -128 after promotion,
    // and the cast back to Unsigned makes it 128. Negating the signed value itself would overflow
    // for the smallest int32 or int64.
    const auto bits = static_cast<Unsigned>(value);
    // The magnitude in unsigned arithmetic, so that the smallest value has one too.
    const std::uint64_t magnitude = value < 0 ? Unsigned(Unsigned{0} - bits) : bits;
    if (value < 0)
        text::AppendUnsigned64(out, &kDecimal, magnitude, 10, "-", 1);
    else
        text::AppendUnsigned64(out, &kDecimal, magnitude, 10);
}

// The bytes 0x0A and 0xFF become "0a ff": the high half of each byte comes first, with a blank
// between bytes but none at the ends. No bytes give no text.
void HexText(const std::uint8_t* bytes, std::uint32_t count, string8_t& out)
{
    for (std::uint32_t i = 0; i < count; ++i) {
        if (i != 0)
            out.push_back(' ');
        out.push_back(kHexDigits[bytes[i] >> 4]);
        out.push_back(kHexDigits[bytes[i] & 0xF]);
    }
}

// The date text of a UTC time stamp: "2010-01-02 03:04:05.000006"; -1 is the empty text.
void DateText(std::int64_t stamp, string8_t& out)
{
    if (stamp == -1)
        return;
    // A stamp outside the calendar is refused here by an exception, before any part of the date
    // has been appended.
    datetime::detail::CheckCalendarTimeStamp(stamp);
    // Ticks counted from 1970, negative for an earlier instant.
    const std::int64_t ticks = stamp - DateTime::kUtcTimeStampOffset;
    // Whole seconds rounded down, so that an instant before 1970 keeps a fraction of 0 or more.
    std::int64_t seconds = ticks / DateTime::kTicksPerSecond;
    std::int64_t fraction = ticks % DateTime::kTicksPerSecond;
    // Division truncates toward zero, so one tick before 1970 gives seconds 0 and fraction -1. The
    // correction turns that into second -1 with a fraction one tick short of a full second.
    if (fraction < 0) {
        --seconds;
        fraction += DateTime::kTicksPerSecond;
    }
    std::tm time{};
    DateTime::ToTm(seconds * DateTime::kTicksPerSecond, &time);
    const text::FieldSpec two = ZeroPadded(2);
    const text::FieldSpec six = ZeroPadded(6);
    // std::tm counts years from 1900 and months from 0; ReadDate applies the opposite shifts.
    text::AppendUnsigned(out, &kDecimal, static_cast<std::uint32_t>(time.tm_year + 1900), 10);
    out.push_back('-');
    text::AppendUnsigned(out, &two, static_cast<std::uint32_t>(time.tm_mon + 1), 10);
    out.push_back('-');
    text::AppendUnsigned(out, &two, static_cast<std::uint32_t>(time.tm_mday), 10);
    out.push_back(' ');
    text::AppendUnsigned(out, &two, static_cast<std::uint32_t>(time.tm_hour), 10);
    out.push_back(':');
    text::AppendUnsigned(out, &two, static_cast<std::uint32_t>(time.tm_min), 10);
    out.push_back(':');
    text::AppendUnsigned(out, &two, static_cast<std::uint32_t>(time.tm_sec), 10);
    out.push_back('.');
    // A tick is a tenth of a microsecond, so a fraction of 60 ticks is written as "000006"; the
    // last decimal digit of the fraction is dropped.
    text::AppendUnsigned(out, &six, static_cast<std::uint32_t>(fraction / 10), 10);
}

// Reads the fields of a date text one after another.
class DateFields {
public:
    // Only a view is kept, so the characters must outlive the reader.
    explicit DateFields(std::string_view text) : text_(text) {}

    // An optional '-' and decimal digits (none: 0), saturated to the range of int.
    std::int64_t Number()
    {
        const bool negative = at_ < text_.size() && text_[at_] == '-';
        if (negative)
            ++at_;
        std::int64_t value = 0;
        while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') {
            value = value * 10 + (text_[at_] - '0');
            // Clamping after each digit keeps the value at 2147483647 or less, so the next step
            // reaches at most 21474836479 and cannot overflow 64 bits, however many digits follow.
            if (value > INT_MAX)
                value = INT_MAX;
            ++at_;
        }
        return negative ? -value : value;
    }

    // Moves on only past a matching character; a failed test leaves the position where it was.
    bool Separator(char c)
    {
        if (at_ >= text_.size() || text_[at_] != c)
            return false;
        ++at_;
        return true;
    }

    bool AtEnd() const { return at_ == text_.size(); }

private:
    std::string_view text_;
    std::size_t at_ = 0;
};

// The counterpart of DateText. All six separators must be present and nothing may follow the last
// field, but a field without digits reads as 0. The last field is a plain count of microseconds:
// ".6" means 6 microseconds, not 600000.
result_t ReadDate(std::string_view text, std::int64_t* stamp)
{
    if (text.empty()) {
        *stamp = -1;
        return sOk;
    }
    DateFields fields(text);
    // Fields that are not reached stay 0, so the calendar conversion below has defined input even
    // for a text that breaks off.
    std::int64_t values[7] = {};
    // The separator in front of each field; the year has none.
    static constexpr char kSeparators[] = " -- ::.";
    bool well_formed = true;
    for (int i = 0; i < 7 && well_formed; ++i) {
        if (i > 0 && !fields.Separator(kSeparators[i])) {
            well_formed = false;
            break;
        }
        values[i] = fields.Number();
        // Month 0 ends the read at once, before FromTm can judge the year. A month without digits
        // ends here too.
        if (i == 1 && values[1] == 0)
            return eUnexpected;
    }
    well_formed = well_formed && fields.AtEnd();

    std::tm time{};
    // The smallest year Number can give is -2147483647; less 1900 it would not fit an int, so it
    // is clamped before the cast. The month needs no clamp, as -2147483647 - 1 is exactly INT_MIN.
    time.tm_year = static_cast<int>(std::max<std::int64_t>(values[0] - 1900, INT_MIN));
    time.tm_mon = static_cast<int>(values[1] - 1);
    time.tm_mday = static_cast<int>(values[2]);
    time.tm_hour = static_cast<int>(values[3]);
    time.tm_min = static_cast<int>(values[4]);
    time.tm_sec = static_cast<int>(values[5]);
    time.tm_isdst = -1;
    // The year check comes first, even for a text that broke its form.
    const std::int64_t ticks = DateTime::FromTm(&time);
    if (!well_formed)
        return eUnexpected;
    const std::int64_t micro = values[6];
    // Microseconds become ticks in two parts: 1234567 gives 1234 * 10000 + 567 * 10 = 12345670.
    // The sum is unsigned, where an overflow wraps instead of being undefined.
    const std::uint64_t sum = static_cast<std::uint64_t>(ticks) +
                              static_cast<std::uint64_t>(micro / 1000 * 10000) +
                              static_cast<std::uint64_t>(micro % 1000 * 10) +
                              static_cast<std::uint64_t>(DateTime::kUtcTimeStampOffset);
    *stamp = static_cast<std::int64_t>(sum);
    return sOk;
}

// An optional '-' and decimal digits to the end, accumulated in the width of T (a number too
// large keeps its low bits); the '-' negates in that width.
template <class T>
result_t ReadInteger(std::string_view text, T* value)
{
    using Unsigned = std::make_unsigned_t<T>;
    if (text.empty())
        return eUnexpected;
    const bool negative = text[0] == '-';
    Unsigned number = 0;
    for (std::size_t i = negative ? 1 : 0; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9')
            return eUnexpected;
        // Each step is cut back to the width of T: read as uint8, "300" goes through 3 and 30 to
        // 300 - 256 = 44.
        number = static_cast<Unsigned>(number * 10u + static_cast<unsigned>(text[i] - '0'));
    }
    if (negative)
        number = static_cast<Unsigned>(Unsigned{0} - number);
    *value = static_cast<T>(number);
    return sOk;
}

// Blanks are skipped; every other character starts a byte of two digits, or of one when the
// next character is a blank or the end.
result_t ReadHex(std::string_view text, vector_t<std::uint8_t>& bytes)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == ' ')
            continue;
        int value = text::HexDigitValue(text[i]);
        // Bytes decoded before a bad digit stay in the vector, which is why the callers pass a
        // temporary one.
        if (value < 0)
            return eUnexpected;
        // Digits are paired from the left: "a15" gives 0xA1 and 0x05, the same as "a1 5".
        if (i + 1 < text.size() && text[i + 1] != ' ') {
            const int low = text::HexDigitValue(text[++i]);
            if (low < 0)
                return eUnexpected;
            value = value * 16 + low;
        }
        bytes.push_back(static_cast<std::uint8_t>(value));
    }
    return sOk;
}

// On entry the size of the range is the room available. On success its end moves to just behind
// the last byte written, so the range then tells how many bytes arrived, and a later read into it
// has only that much room.
result_t ReadByteRange(std::string_view text, ByteRange& range)
{
    vector_t<std::uint8_t> bytes;
    const result_t result = ReadHex(text, bytes);
    if (Failed(result))
        return result;
    if (bytes.size() > range.size())
        return eOutOfSpace;
    // An empty vector may have a null data pointer, which memcpy must not be given even for a
    // length of 0.
    if (!bytes.empty())
        std::memcpy(range.begin, bytes.data(), bytes.size());
    range.end = range.begin + bytes.size();
    return sOk;
}

result_t ReadByteVector(std::string_view text, vector_t<std::uint8_t>& target)
{
    vector_t<std::uint8_t> bytes(target.allocator());
    const result_t result = ReadHex(text, bytes);
    if (Failed(result))
        return result;
    target = std::move(bytes);
    return sOk;
}

// Byte-wise, as unsigned bytes: for texts of equal length the order of the numbers.
bool NotGreaterThan(std::string_view text, std::string_view limit)
{
    return text.compare(limit) <= 0;
}

// Looks at the shape of the text without checking its digits: an unquoted "abc" gets vtUInt32 and
// then fails in ReadInteger with eUnexpected.
variant_tag_t InferredTag(const TextScalar& scalar)
{
    if (scalar.quoted())
        return vtString16;
    const std::string_view text = scalar.text().view();
    // Tested before the search for an exponent, because both words contain an 'e' and would
    // otherwise be taken for doubles.
    if (text == "true" || text == "false")
        return vtBool;
    if (text.find_first_of(".Ee") != std::string_view::npos)
        return vtDouble;
    const std::size_t length = text.size();
    if (!text.empty() && text[0] == '-') {
        if (length <= 10 || (length == 11 && NotGreaterThan(text, "-2147483647")))
            return vtInt32;
        if (length <= 19 || (length == 20 && NotGreaterThan(text, "-9223372036854775807")))
            return vtInt64;
        return vtDouble;
    }
    // Nine digits fit 32 bits whatever they are, so only a text of ten needs the comparison:
    // "4294967295" gets vtUInt32, "4294967296" vtUInt64. Leading zeros count towards the length.
    if (length <= 9 || (length == 10 && NotGreaterThan(text, "4294967295")))
        return vtUInt32;
    if (length <= 19 || (length == 20 && NotGreaterThan(text, "18446744073709551615")))
        return vtUInt64;
    return vtDouble;
}

}  // namespace

result_t VariantToText(const Variant* value, TextScalar* scalar)
{
    string8_t& text = scalar->text();
    // The formatters append, so the text of an earlier use has to go first.
    text.clear();
    scalar->set_quoted(false);
    switch (value->base_type()) {
    case vtBool: SetText(*scalar, *value->Get<vtBool>() ? "true" : "false", false); return sOk;
    case vtInt8: SignedText(*value->Get<vtInt8>(), text); return sOk;
    case vtInt16: SignedText(*value->Get<vtInt16>(), text); return sOk;
    case vtInt32: SignedText(*value->Get<vtInt32>(), text); return sOk;
    case vtInt64: SignedText(*value->Get<vtInt64>(), text); return sOk;
    case vtUInt8: text::AppendUnsigned(text, &kDecimal, *value->Get<vtUInt8>(), 10); return sOk;
    case vtUInt16: text::AppendUnsigned(text, &kDecimal, *value->Get<vtUInt16>(), 10); return sOk;
    case vtUInt32: text::AppendUnsigned(text, &kDecimal, *value->Get<vtUInt32>(), 10); return sOk;
    case vtUInt64:
        text::AppendUnsigned64(text, &kDecimal, *value->Get<vtUInt64>(), 10);
        return sOk;
    case vtDouble: SetText(*scalar, ScientificText(*value->Get<vtDouble>()), false); return sOk;
    // Cases that break instead of returning reach the end, where the scalar is marked as quoted.
    // Read into an empty Variant, such a text becomes a vtString16; a date or bytes come back as
    // such only if the Variant already has that type.
    case vtDateTime: DateText(*value->Get<vtDateTime>(), text); break;
    case vtString8: {
        const string8_t& bytes = *value->Get<vtString8>();
        text.assign(bytes.data(), bytes.size());
        break;
    }
    case vtString16: {
        const string_t& units = *value->Get<vtString16>();
        const result_t result =
            text::Utf16ToUtf8(units.data(), units.data() + units.size(), text, 0);
        if (Failed(result))
            return result;
        break;
    }
    case vtByteRange: {
        const ByteRange& range = *value->Get<vtByteRange>();
        HexText(range.begin, range.size(), text);
        break;
    }
    case vtByteVector: {
        const vector_t<std::uint8_t>& bytes = *value->Get<vtByteVector>();
        HexText(bytes.data(), bytes.size(), text);
        break;
    }
    default: return eNotInitialized;
    }
    scalar->set_quoted(true);
    return sOk;
}

void InferVariantType(const TextScalar* scalar, Variant* value)
{
    value->ResetTo(InferredTag(*scalar));
}

result_t TextToVariant(const TextScalar* scalar, Variant* value)
{
    if (value->empty())
        InferVariantType(scalar, value);
    const std::string_view text = scalar->text().view();
    switch (value->base_type()) {
    case vtBool:
        if (text != "true" && text != "false")
            return eUnexpected;
        *value->Get<vtBool>() = text == "true" ? 1 : 0;
        return sOk;
    case vtInt8: return ReadInteger(text, value->Get<vtInt8>());
    case vtInt16: return ReadInteger(text, value->Get<vtInt16>());
    case vtInt32: return ReadInteger(text, value->Get<vtInt32>());
    case vtInt64: return ReadInteger(text, value->Get<vtInt64>());
    case vtUInt8: return ReadInteger(text, value->Get<vtUInt8>());
    case vtUInt16: return ReadInteger(text, value->Get<vtUInt16>());
    case vtUInt32: return ReadInteger(text, value->Get<vtUInt32>());
    case vtUInt64: return ReadInteger(text, value->Get<vtUInt64>());
    case vtDouble: return ReadLeadingDouble(text, value->Get<vtDouble>()) ? sOk : eUnexpected;
    case vtDateTime: return ReadDate(text, value->Get<vtDateTime>());
    case vtString8: {
        // The bytes are copied without decoding; the vtString16 case is the one that decodes
        // UTF-8.
        value->Get<vtString8>()->assign(text.data(), static_cast<std::uint32_t>(text.size()));
        return sOk;
    }
    case vtString16:
        return text::Utf8ToUtf16(text.data(), text.data() + text.size(),
                                 *value->Get<vtString16>(), 0);
    case vtByteRange: return ReadByteRange(text, *value->Get<vtByteRange>());
    case vtByteVector: return ReadByteVector(text, *value->Get<vtByteVector>());
    default: return eNotInitialized;
    }
}

}  // namespace orx
