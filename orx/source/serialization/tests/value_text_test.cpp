/*
 * Checks the conversion between variants and the text scalars of the text storage, in both
 * directions. Writing turns a value into text plus a quoted flag; reading converts text to the
 * type the target variant already has, or to a type inferred from the text when the variant is
 * empty. Most tests are tables of texts and expected results, built with a few small helpers that
 * make scalars and typed variants. The failing cases also pin down what the target holds
 * afterwards.
 */
#include "value_text.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "orx/datetime.h"
#include "orx/exception.h"
#include "orx/variant.h"
#include "text_node.h"

namespace {

using orx::TextScalar;
using orx::Variant;

// Dates count 100-ns ticks from 1601-01-01, where the stamp is 0. This is the stamp of 1970-01-01:
// 11644473600 seconds times 10000000.
constexpr std::int64_t kEpoch1970 = 116444736000000000;

// A scalar that lives for the full expression it is made in.
class Scalar {
public:
    explicit Scalar(const std::string& text, bool quoted = false)
        : scalar_(orx::TextNode::Make<TextScalar>(nullptr))
    {
        // The size is passed along, so texts with a zero byte inside arrive whole.
        scalar_->text().assign(text.data(), static_cast<std::uint32_t>(text.size()));
        scalar_->set_quoted(quoted);
    }
    TextScalar* get() const { return scalar_.get(); }
    // Lets a temporary Scalar stand directly where a function takes a TextScalar*. The pointer
    // dies with the temporary at the end of the full expression, so it must not be stored.
    operator TextScalar*() const { return scalar_.get(); }

private:
    std::unique_ptr<TextScalar, orx::TextNodeDelete> scalar_;
};

std::string Text(const TextScalar& scalar)
{
    return std::string(scalar.text().data(), scalar.text().size());
}

// The text of a value and whether it is quoted.
std::string Written(const Variant& value, bool* quoted = nullptr)
{
    // A fresh scalar for each call, so neither text nor quoted flag can carry over from an earlier
    // value.
    TextScalar scalar(nullptr);
    EXPECT_EQ(orx::VariantToText(&value, &scalar), orx::sOk);
    if (quoted)
        *quoted = scalar.quoted();
    return Text(scalar);
}

// The tag has to be named by the caller, as it picks the parameter's type: Of<vtInt8>(-128) takes
// the type that belongs to vtInt8, not int.
template <orx::variant_tag_t Tag>
Variant Of(orx::variant_value_t<Tag> value)
{
    Variant variant;
    variant.Set<Tag>(value);
    return variant;
}

TEST(VariantToText, ScalarsAreBare)
{
    struct Case {
        Variant value;
        std::string text;
    };
    // Integers are tried at the limits of their widths. Doubles carry 17 significant digits,
    // enough to read the same double back, which is why 0.1 shows as 1.0000000000000001e-01. The
    // exponent has at least two digits and grows to three for e-300.
    const Case cases[] = {
        {Of<orx::vtBool>(1), "true"},
        {Of<orx::vtBool>(0), "false"},
        {Of<orx::vtInt8>(-128), "-128"},
        {Of<orx::vtInt16>(-32768), "-32768"},
        {Of<orx::vtInt32>(-2147483647 - 1), "-2147483648"},
        {Of<orx::vtInt64>(INT64_MIN), "-9223372036854775808"},
        {Of<orx::vtInt32>(42), "42"},
        {Of<orx::vtUInt8>(255), "255"},
        {Of<orx::vtUInt16>(65535), "65535"},
        {Of<orx::vtUInt32>(4294967295u), "4294967295"},
        {Of<orx::vtUInt64>(UINT64_MAX), "18446744073709551615"},
        {Of<orx::vtDouble>(1.5), "1.5000000000000000e+00"},
        {Of<orx::vtDouble>(0.1), "1.0000000000000001e-01"},
        {Of<orx::vtDouble>(-1.0), "-1.0000000000000000e+00"},
        {Of<orx::vtDouble>(2.5e-300), "2.5000000000000000e-300"},
    };
    for (const Case& c : cases) {
        // Starts at the value that would fail the check, so the test passes only if Written really
        // stores the flag.
        bool quoted = true;
        EXPECT_EQ(Written(c.value, &quoted), c.text);
        EXPECT_FALSE(quoted) << c.text;
    }
}

TEST(VariantToText, TextsDatesAndBytesAreQuoted)
{
    std::uint8_t bytes[] = {0x0A, 0xFF, 0x10};
    Variant range;
    range.Set<orx::vtByteRange>(orx::ByteRange{bytes, bytes + 3});
    Variant vector;
    vector.Set<orx::vtByteVector>().push_back(0x00);
    vector.Get<orx::vtByteVector>()->push_back(0xAB);
    Variant empty_vector;
    empty_vector.Set<orx::vtByteVector>();
    Variant smiley;
    // One character in two UTF-16 units, which becomes four bytes of UTF-8. The 8-bit string below
    // is copied byte for byte instead, even though a lone E9 is not valid UTF-8.
    smiley.Set<orx::vtString16>(u"\U0001F600", 2u);
    Variant narrow;
    narrow.Set<orx::vtString8>("bytes \xE9", 7u);

    struct Case {
        const Variant* value;
        std::string text;
    };
    const Variant date_zero = Of<orx::vtDateTime>(0);
    const Variant date_1970 = Of<orx::vtDateTime>(kEpoch1970);
    // The stamp -1 stands for no date and is written as an empty text, still quoted.
    // DateText.ReadingCases checks the way back.
    const Variant date_none = Of<orx::vtDateTime>(-1);
    // 1262401445 seconds after 1970 plus 60 ticks; 60 ticks of 100 ns are the 6 microseconds at
    // the end of the text.
    const Variant date_example = Of<orx::vtDateTime>(kEpoch1970 + 12624014450000060);
    const Case cases[] = {
        {&range, "0a ff 10"},
        {&vector, "00 ab"},
        {&empty_vector, ""},
        {&smiley, "\xF0\x9F\x98\x80"},
        {&narrow, "bytes \xE9"},
        {&date_zero, "1601-01-01 00:00:00.000000"},
        {&date_1970, "1970-01-01 00:00:00.000000"},
        {&date_none, ""},
        {&date_example, "2010-01-02 03:04:05.000006"},
    };
    for (const Case& c : cases) {
        bool quoted = false;
        EXPECT_EQ(Written(*c.value, &quoted), c.text);
        EXPECT_TRUE(quoted) << c.text;
    }
}

TEST(VariantToText, ByReferenceValuesReadThroughTheirPointer)
{
    std::int32_t number = -7;
    Variant value;
    value.SetReference<orx::vtInt32>(&number);
    EXPECT_EQ(Written(value), "-7");
}

TEST(VariantToText, TypesWithoutATextForm)
{
    // An empty variant cannot be written, yet it can be read into: TextToVariant then infers a
    // type.
    Variant empty;
    Variant object;
    object.ResetTo(orx::vtObject);
    Variant interface_value;
    interface_value.Set<orx::vtInterface>(nullptr);
    for (const Variant* value : {&empty, &object, &interface_value}) {
        const Scalar scalar("kept");
        EXPECT_EQ(orx::VariantToText(value, scalar), orx::eNotInitialized);
    }
}

TEST(VariantToText, DateBeforeTheFirstTimeThrows)
{
    TextScalar scalar(nullptr);
    // The first stamp below the -1 that means no date. It is reported by an exception, not by a
    // result code, so callers of VariantToText have to expect both.
    const Variant date = Of<orx::vtDateTime>(-2);
    try {
        orx::VariantToText(&date, &scalar);
        ADD_FAILURE() << "no exception";
    } catch (const orx::datetime::TimeSystemError& error) {
        EXPECT_EQ(error.GetResult(), orx::eInvalidArg);
        // The number the error carries is pinned too, so a change that makes the exception report
        // another one has to be matched here.
        EXPECT_EQ(error.GetLine(), 109);
    }
}

TEST(DateText, InstantsBefore1970KeepTheirFraction)
{
    struct Case {
        std::int64_t stamp;
        std::string text;
    };
    // Fractions are cut toward the earlier instant, before 1970 too. The second stamp lies
    // 1.0000005 s before the epoch, at 58.9999995 s, and is written as 58.999999, not rounded up
    // to 59.
    const Case cases[] = {
        {kEpoch1970 - 5000000, "1969-12-31 23:59:59.500000"},
        {kEpoch1970 - 10000005, "1969-12-31 23:59:58.999999"},
        {kEpoch1970 - 10, "1969-12-31 23:59:59.999999"},
        {1, "1601-01-01 00:00:00.000000"},
        {10, "1601-01-01 00:00:00.000001"},
        {kEpoch1970 + 9999990, "1970-01-01 00:00:00.999999"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Written(Of<orx::vtDateTime>(c.stamp)), c.text);
        Variant back;
        back.ResetTo(orx::vtDateTime);
        ASSERT_EQ(orx::TextToVariant(Scalar(c.text, true), &back), orx::sOk) << c.text;
        // The text holds microseconds: the last 100-ns digit is dropped.
        const std::int64_t expected = c.stamp - ((c.stamp % 10) + 10) % 10;
        EXPECT_EQ(*back.Get<orx::vtDateTime>(), expected) << c.text;
    }
}

TEST(DateText, ReadingCases)
{
    struct Case {
        std::string text;
        orx::result_t result;
        std::string equal_to;  // the text of the same instant in canonical form
    };
    // Fields that are too large carry into the next one: month 13 becomes January of the next
    // year, hour 24 the next day. The part after the dot is a count of microseconds, not a decimal
    // fraction, so ".6" is 6 microseconds and ".1000000" a whole second. Month 0, a missing
    // fraction, other separators and a trailing space are refused.
    const Case cases[] = {
        {"2010-01-02 03:04:05.000006", orx::sOk, "2010-01-02 03:04:05.000006"},
        {"2010-13-01 00:00:00.000000", orx::sOk, "2011-01-01 00:00:00.000000"},
        {"2010-01-32 00:00:00.000000", orx::sOk, "2010-02-01 00:00:00.000000"},
        {"2010-01-01 24:00:00.000000", orx::sOk, "2010-01-02 00:00:00.000000"},
        {"2010-01-01 00:00:00.1000000", orx::sOk, "2010-01-01 00:00:01.000000"},
        {"2010-1-2 3:4:5.6", orx::sOk, "2010-01-02 03:04:05.000006"},
        {"2010-00-01 00:00:00.000000", orx::eUnexpected, ""},
        {"2010-01-01 00:00:00", orx::eUnexpected, ""},
        {"2010-01-01T00:00:00.000000", orx::eUnexpected, ""},
        {"2010-01-01 00:00:00.000000 ", orx::eUnexpected, ""},
        {"2010/01/01 00:00:00.000000", orx::eUnexpected, ""},
    };
    for (const Case& c : cases) {
        // A recognisable old stamp, to show that a refused text leaves the target as it was.
        Variant value = Of<orx::vtDateTime>(12345);
        EXPECT_EQ(orx::TextToVariant(Scalar(c.text, true), &value), c.result) << c.text;
        if (c.result != orx::sOk) {
            EXPECT_EQ(*value.Get<orx::vtDateTime>(), 12345) << c.text;
            continue;
        }
        // Comparing stamps with those of the canonical text spares the table raw tick counts. The
        // canonical text is then written back, so it is proved to be canonical.
        Variant canonical = Of<orx::vtDateTime>(0);
        ASSERT_EQ(orx::TextToVariant(Scalar(c.equal_to, true), &canonical), orx::sOk);
        EXPECT_EQ(*value.Get<orx::vtDateTime>(), *canonical.Get<orx::vtDateTime>()) << c.text;
        EXPECT_EQ(Written(canonical), c.equal_to);
    }

    Variant none = Of<orx::vtDateTime>(5);
    EXPECT_EQ(orx::TextToVariant(Scalar("", true), &none), orx::sOk);
    EXPECT_EQ(*none.Get<orx::vtDateTime>(), -1);
}

TEST(DateText, YearsBefore1601ThrowEvenInBrokenTexts)
{
    // The second text also lacks its seconds and fraction, which alone would give eUnexpected. The
    // year is judged first, so the exception wins.
    for (const char* text : {"1600-12-31 00:00:00.000000", "1600-12-31 00:00"}) {
        Variant value = Of<orx::vtDateTime>(0);
        EXPECT_THROW(orx::TextToVariant(Scalar(text, true), &value),
                     orx::datetime::TimeSystemError)
            << text;
    }
}

TEST(TextToVariant, IntegersKeepTheLowBitsOfTheirWidth)
{
    Variant u8 = Of<orx::vtUInt8>(0);
    // 300 is 256 + 44, and the low eight bits keep 44. A value too large for its type is therefore
    // no error.
    EXPECT_EQ(orx::TextToVariant(Scalar("300"), &u8), orx::sOk);
    EXPECT_EQ(*u8.Get<orx::vtUInt8>(), 44);
    Variant i8 = Of<orx::vtInt8>(0);
    EXPECT_EQ(orx::TextToVariant(Scalar("-1"), &i8), orx::sOk);
    EXPECT_EQ(*i8.Get<orx::vtInt8>(), -1);
    Variant u32 = Of<orx::vtUInt32>(0);
    // Minus one has all bits set, which an unsigned 32-bit target reads as 4294967295.
    EXPECT_EQ(orx::TextToVariant(Scalar("-1"), &u32), orx::sOk);
    EXPECT_EQ(*u32.Get<orx::vtUInt32>(), 4294967295u);
    Variant i64 = Of<orx::vtInt64>(0);
    EXPECT_EQ(orx::TextToVariant(Scalar("-9223372036854775808"), &i64), orx::sOk);
    EXPECT_EQ(*i64.Get<orx::vtInt64>(), INT64_MIN);
    // More digits than 64 bits can hold are still accepted. Only the result code is checked, not
    // the number that comes out.
    EXPECT_EQ(orx::TextToVariant(Scalar("99999999999999999999999"), &i64), orx::sOk);
    Variant lone = Of<orx::vtInt16>(9);
    // A minus sign without digits counts as zero and replaces the 9.
    EXPECT_EQ(orx::TextToVariant(Scalar("-"), &lone), orx::sOk);
    EXPECT_EQ(*lone.Get<orx::vtInt16>(), 0);

    // Apart from a leading minus, only decimal digits are taken: no plus sign, spaces, hex prefix
    // or fraction. The target keeps its 77 after each refusal.
    for (const char* bad : {"", "+1", " 1", "1 ", "0x10", "1.0", "abc"}) {
        Variant value = Of<orx::vtUInt32>(77);
        EXPECT_EQ(orx::TextToVariant(Scalar(bad), &value), orx::eUnexpected) << bad;
        EXPECT_EQ(*value.Get<orx::vtUInt32>(), 77u) << bad;
    }
}

TEST(TextToVariant, BooleansDoublesAndTexts)
{
    Variant flag = Of<orx::vtBool>(0);
    EXPECT_EQ(orx::TextToVariant(Scalar("true"), &flag), orx::sOk);
    EXPECT_EQ(*flag.Get<orx::vtBool>(), 1);
    // Only the exact lower-case words count; neither another case nor a digit is taken for a
    // boolean.
    EXPECT_EQ(orx::TextToVariant(Scalar("TRUE"), &flag), orx::eUnexpected);
    EXPECT_EQ(orx::TextToVariant(Scalar("1"), &flag), orx::eUnexpected);

    Variant number = Of<orx::vtDouble>(0);
    EXPECT_EQ(orx::TextToVariant(Scalar("1.0000000000000001e-01"), &number), orx::sOk);
    EXPECT_EQ(*number.Get<orx::vtDouble>(), 0.1);
    // Doubles are read more loosely than integers: leading spaces are skipped and whatever follows
    // the number is ignored. With no number at the start the text is refused, and the 2.5 stays.
    EXPECT_EQ(orx::TextToVariant(Scalar("  2.5x"), &number), orx::sOk);
    EXPECT_EQ(*number.Get<orx::vtDouble>(), 2.5);
    EXPECT_EQ(orx::TextToVariant(Scalar("x2.5"), &number), orx::eUnexpected);
    EXPECT_EQ(*number.Get<orx::vtDouble>(), 2.5);

    Variant narrow;
    narrow.Set<orx::vtString8>();
    EXPECT_EQ(orx::TextToVariant(Scalar(std::string("a\0b", 3)), &narrow), orx::sOk);
    EXPECT_EQ(narrow.Get<orx::vtString8>()->view(), std::string_view("a\0b", 3));

    Variant wide;
    wide.Set<orx::vtString16>(u"kept", 4u);
    EXPECT_EQ(orx::TextToVariant(Scalar("\xF0\x9F\x98\x80"), &wide), orx::sOk);
    // U+1F600 lies above FFFF, so its four UTF-8 bytes become a surrogate pair of two units.
    ASSERT_EQ(wide.Get<orx::vtString16>()->size(), 2u);
    EXPECT_EQ((*wide.Get<orx::vtString16>())[0], 0xD83D);
    EXPECT_EQ((*wide.Get<orx::vtString16>())[1], 0xDE00);
    wide.Set<orx::vtString16>(u"kept", 4u);
    // C3 opens a two-byte UTF-8 sequence whose second byte is missing. The failed conversion must
    // not disturb the old text.
    EXPECT_EQ(orx::TextToVariant(Scalar("\xC3"), &wide), orx::eInvalidArg);
    EXPECT_EQ(wide.Get<orx::vtString16>()->view(), u"kept");
}

TEST(TextToVariant, HexadecimalBytes)
{
    struct Case {
        std::string text;
        orx::result_t result;
        std::string bytes;
    };
    // Two digits make a byte, with or without spaces between bytes; a single digit followed by a
    // space or the end is a byte of its own, so "a ff" is 0A FF. Either case and extra spaces are
    // accepted. An empty text is valid and gives no bytes.
    const Case cases[] = {
        {"0a ff", orx::sOk, "\x0A\xFF"},
        {"0aff", orx::sOk, "\x0A\xFF"},
        {"a ff", orx::sOk, "\x0A\xFF"},
        {"0 ab", orx::sOk, std::string("\x00\xAB", 2)},
        {"  AB  c ", orx::sOk, "\xAB\x0C"},
        {"", orx::sOk, ""},
        {"0g", orx::eUnexpected, ""},
        {"zz", orx::eUnexpected, ""},
    };
    for (const Case& c : cases) {
        Variant vector;
        // The 55 is replaced on success, also by an empty text, and kept on failure. "0g" starts
        // with a good digit, so it shows that no partial result is left behind.
        vector.Set<orx::vtByteVector>().push_back(0x55);
        EXPECT_EQ(orx::TextToVariant(Scalar(c.text, true), &vector), c.result) << c.text;
        const auto& bytes = *vector.Get<orx::vtByteVector>();
        const std::string got(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        EXPECT_EQ(got, c.result == orx::sOk ? c.bytes : "\x55") << c.text;
    }
}

TEST(TextToVariant, AByteRangeTakesNoMoreThanItHeld)
{
    std::uint8_t memory[4] = {1, 2, 3, 4};
    Variant range;
    // The range covers three of the four bytes; the last one lies outside and would betray a write
    // past the end.
    range.Set<orx::vtByteRange>(orx::ByteRange{memory, memory + 3});
    // Four bytes do not fit into three, and none of them is stored, not even those that would have
    // fitted.
    EXPECT_EQ(orx::TextToVariant(Scalar("aa bb cc dd"), &range), orx::eOutOfSpace);
    EXPECT_EQ(std::memcmp(memory, "\x01\x02\x03\x04", 4), 0);
    EXPECT_EQ(orx::TextToVariant(Scalar("aa bb"), &range), orx::sOk);
    EXPECT_EQ(std::memcmp(memory, "\xAA\xBB\x03\x04", 4), 0);
    // A shorter text shrinks the range to the bytes it wrote, while the third byte of the memory
    // keeps its old 3.
    EXPECT_EQ(range.Get<orx::vtByteRange>()->size(), 2u);
}

TEST(TextToVariant, ByReferenceTargetsAreWrittenAndTheTagKept)
{
    std::int32_t number = 0;
    Variant value;
    value.SetReference<orx::vtInt32>(&number);
    EXPECT_EQ(orx::TextToVariant(Scalar("42"), &value), orx::sOk);
    EXPECT_EQ(number, 42);
    // The value goes to the referenced integer and the variant goes on pointing at it, instead of
    // turning into a plain vtInt32.
    EXPECT_EQ(value.type(), orx::vtInt32 | orx::vtByRef);
}

TEST(TextToVariant, TypesWithoutATextForm)
{
    Variant object;
    object.ResetTo(orx::vtObject);
    EXPECT_EQ(orx::TextToVariant(Scalar("1"), &object), orx::eNotInitialized);
}

TEST(InferVariantType, TypesSuggestedByTheText)
{
    struct Case {
        std::string text;
        bool quoted;
        orx::variant_tag_t tag;
    };
    // Quoted text is a string whatever it holds. Among bare texts, those here with a dot or an 'e'
    // become doubles, even "hello", except for the two boolean words; "abc" has neither and counts
    // as an unsigned integer. Larger magnitudes move on to 64 bits and then to double. On the
    // negative side the switch comes one early: -2147483648 would fit 32 bits but is given
    // vtInt64, and -9223372036854775808 becomes a double.
    const Case cases[] = {
        {"42", true, orx::vtString16},
        {"true", false, orx::vtBool},
        {"false", false, orx::vtBool},
        {"1e3", false, orx::vtDouble},
        {"1.5abc", false, orx::vtDouble},
        {"hello", false, orx::vtDouble},
        {"42", false, orx::vtUInt32},
        {"abc", false, orx::vtUInt32},
        {"4294967295", false, orx::vtUInt32},
        {"4294967296", false, orx::vtUInt64},
        {"18446744073709551615", false, orx::vtUInt64},
        {"18446744073709551616", false, orx::vtDouble},
        {"-42", false, orx::vtInt32},
        {"-2147483647", false, orx::vtInt32},
        {"-2147483648", false, orx::vtInt64},
        {"-9223372036854775807", false, orx::vtInt64},
        {"-9223372036854775808", false, orx::vtDouble},
    };
    for (const Case& c : cases) {
        Variant value;
        // Only the tag is compared, as the inferred type does not promise that the text converts
        // to it.
        orx::InferVariantType(Scalar(c.text, c.quoted), &value);
        EXPECT_EQ(value.type(), c.tag) << c.text;
    }
}

TEST(InferVariantType, ValuesReadWithoutAType)
{
    Variant value;
    EXPECT_EQ(orx::TextToVariant(Scalar("42"), &value), orx::sOk);
    EXPECT_EQ(*value.Get<orx::vtUInt32>(), 42u);
    // Needed between the reads: a variant that still has a type is converted to that type, and
    // nothing is inferred.
    value.Clear();
    EXPECT_EQ(orx::TextToVariant(Scalar("-42"), &value), orx::sOk);
    EXPECT_EQ(*value.Get<orx::vtInt32>(), -42);
    value.Clear();
    EXPECT_EQ(orx::TextToVariant(Scalar("4294967296"), &value), orx::sOk);
    EXPECT_EQ(*value.Get<orx::vtUInt64>(), 4294967296u);
    value.Clear();
    EXPECT_EQ(orx::TextToVariant(Scalar("-2147483648"), &value), orx::sOk);
    EXPECT_EQ(*value.Get<orx::vtInt64>(), -2147483648LL);
    value.Clear();
    EXPECT_EQ(orx::TextToVariant(Scalar("18446744073709551616"), &value), orx::sOk);
    // This is 2 to the power of 64, one more than vtUInt64 can hold, and a double represents it
    // exactly.
    EXPECT_EQ(*value.Get<orx::vtDouble>(), 18446744073709551616.0);
    value.Clear();
    EXPECT_EQ(orx::TextToVariant(Scalar("1e3"), &value), orx::sOk);
    EXPECT_EQ(*value.Get<orx::vtDouble>(), 1000.0);
    value.Clear();
    EXPECT_EQ(orx::TextToVariant(Scalar("1.5abc"), &value), orx::sOk);
    // The inferred double is read with the loose rule for doubles, so the letters after the number
    // are dropped.
    EXPECT_EQ(*value.Get<orx::vtDouble>(), 1.5);
    value.Clear();
    EXPECT_EQ(orx::TextToVariant(Scalar("42", true), &value), orx::sOk);
    EXPECT_EQ(value.Get<orx::vtString16>()->view(), u"42");

    // The type stays when the text then fails its conversion.
    value.Clear();
    EXPECT_EQ(orx::TextToVariant(Scalar("abc"), &value), orx::eUnexpected);
    EXPECT_EQ(value.type(), orx::vtUInt32);
    // The number is zero here, unlike the kept 77 of a target that had its type and value before
    // the call.
    EXPECT_EQ(*value.Get<orx::vtUInt32>(), 0u);
    value.Clear();
    EXPECT_EQ(orx::TextToVariant(Scalar("hello"), &value), orx::eUnexpected);
    EXPECT_EQ(value.type(), orx::vtDouble);
}

}  // namespace
