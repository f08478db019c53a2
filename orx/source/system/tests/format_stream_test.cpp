/*
 * Checks a text stream that formats into a record obtained from a tracer. A write builds an
 * optional prefix and a body, pads them to the width as the flags say, resets the width and
 * appends; when the record is too small, the stream asks the tracer for a larger one and can lose
 * its record if that fails. Flags and fill last from write to write. The capturing tracer logs the
 * requests and can refuse growth, so tests clear its log after setup to see just the requests they
 * cause.
 */
#include "orx/format_stream.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <ios>
#include <string>
#include <vector>

#include "orx/basic_string.h"
#include "orx_test/capturing_tracer.h"

namespace {

using orx::text::FormatStream;
using orx::text::IosManipulator;

constexpr std::uint32_t kDec = FormatStream::kDecimal;
constexpr std::uint32_t kHex = FormatStream::kHexadecimal;
constexpr std::uint32_t kOct = FormatStream::kOctal;
constexpr std::uint32_t kInternal = FormatStream::kInternal;
constexpr std::uint32_t kLeft = FormatStream::kLeft;
constexpr std::uint32_t kRight = FormatStream::kRight;
constexpr std::uint32_t kShowBase = FormatStream::kShowBase;
constexpr std::uint32_t kSkipWs = FormatStream::kSkipWhiteSpace;

// The record stays the tracer's property and has to go back through WriteMessage, which
// RecordStream does in its destructor.
char* NewRecord(orx_test::CapturingTracer& tracer, std::uint32_t size)
{
    char* record = nullptr;
    EXPECT_EQ(tracer.AllocMessage(orx::kTraceError, &record, size), orx::sOk);
    return record;
}

// A stream over a fresh record of the tracer; the record goes back to the tracer at the end.
class RecordStream {
public:
    explicit RecordStream(orx_test::CapturingTracer& tracer, std::uint32_t size = 512)
        : tracer_(tracer), stream_(&tracer, NewRecord(tracer, size), size)
    {
    }
    // A copy would hand the same record back twice.
    RecordStream(const RecordStream&) = delete;
    RecordStream& operator=(const RecordStream&) = delete;
    ~RecordStream()
    {
        // Asks the stream for its current buffer, because growth may have replaced the first
        // record and a failed growth leaves none to return.
        if (stream_.buffer())
            tracer_.WriteMessage(stream_.buffer(), 0);
    }

    FormatStream& stream() { return stream_; }
    // The length comes from position(), so zero bytes inside the text are kept. A stream that lost
    // its record reads as empty.
    std::string text() const
    {
        return stream_.buffer() ? std::string(stream_.buffer(), stream_.position()) : std::string();
    }

private:
    orx_test::CapturingTracer& tracer_;
    FormatStream stream_;
};

// One integer write and its expected text. The flags replace the whole flag word, so a case with
// no base bit really runs without one.
template <class Value>
struct IntegerCase {
    Value value;
    std::uint32_t flags;
    std::int32_t width;
    char fill;
    const char* expected;
};
using SignedCase = IntegerCase<std::int32_t>;
using UnsignedCase = IntegerCase<std::uint32_t>;

class FormatStreamTest : public ::testing::Test {
protected:
    // Each case writes its value with its flags, width and fill into a fresh record.
    template <class Value, std::size_t N>
    void ExpectIntegerCases(const IntegerCase<Value> (&cases)[N])
    {
        for (const auto& c : cases) {
            // A fresh stream per case keeps flags and fill from leaking into the next one.
            RecordStream record(tracer);
            FormatStream& stream = record.stream();
            stream.set_flags(c.flags);
            stream.set_width(c.width);
            stream.set_fill(c.fill);
            stream << c.value;
            EXPECT_EQ(record.text(), c.expected) << c.value << " flags 0x" << std::hex << c.flags;
            // The width is used up even when the value was long enough to need no padding.
            EXPECT_EQ(stream.width(), 0) << c.expected;
        }
    }

    orx_test::CapturingTracer tracer;
};

TEST_F(FormatStreamTest, StartsWithTheStateOfAStandardStream)
{
    RecordStream record(tracer);
    const FormatStream& stream = record.stream();
    // The manipulator tests below start from this same value, so their expected flags are changes
    // to 0x1002.
    EXPECT_EQ(stream.flags(), 0x1002u);
    EXPECT_EQ(stream.precision(), 6);
    EXPECT_EQ(stream.width(), 0);
    EXPECT_EQ(stream.fill(), ' ');
    EXPECT_EQ(stream.position(), 0u);
    EXPECT_EQ(stream.capacity(), 512u);
    EXPECT_NE(stream.buffer(), nullptr);
}

TEST_F(FormatStreamTest, SignedIntegers)
{
    // A minus sign or base prefix counts towards the width, and internal adjustment pads behind
    // it: 255 gives "0x" and "ff", 4 characters, so width 6 puts two zeros between them.
    // Hexadecimal and octal show the 32 bits as unsigned, so -8 is 4294967288, or 37777777770 in
    // octal. Zero keeps its prefix, unlike on a standard stream. The magnitude of INT32_MIN does
    // not fit a signed 32-bit value, which makes it the edge case for decimal output.
    const SignedCase cases[] = {
        {-5, kDec | kInternal, 4, '0', "-005"},
        {-5, kDec | kRight, 4, '0', "00-5"},
        {-5, kDec | kLeft, 4, '0', "-500"},
        {-5, kDec, 4, '0', "00-5"},  // no adjustment bit pads like right
        {-5, kDec | kLeft | kRight, 4, '.', "..-5"},  // not exactly left: pads before
        {-1, kHex, 0, ' ', "ffffffff"},
        {-1, kHex | kShowBase, 0, ' ', "0xffffffff"},
        {0, kOct | kShowBase, 0, ' ', "00"},
        {0, kHex | kShowBase, 0, ' ', "0x0"},
        {0, kDec, 0, ' ', "0"},
        {8, kOct, 0, ' ', "10"},
        {8, kOct | kShowBase, 0, ' ', "010"},
        {-8, kOct, 0, ' ', "37777777770"},
        {255, kHex | kShowBase | kInternal, 6, '0', "0x00ff"},
        {255, kHex | kShowBase, 6, ' ', "  0xff"},
        {255, kHex | kShowBase | kLeft, 6, '_', "0xff__"},
        {42, kDec | kShowBase, 0, ' ', "42"},  // no prefix in base 10
        {-42, kDec | kShowBase | kInternal, 5, '0', "-0042"},
        {INT32_MIN, kDec, 0, ' ', "-2147483648"},
        {INT32_MAX, kDec, 0, ' ', "2147483647"},
        {INT32_MIN, kHex, 0, ' ', "80000000"},
        {-123, kDec, 2, '0', "-123"},  // a width below the length pads nothing
        {-123, kDec, -7, '0', "-123"},
        {-5, kHex | kOct, 0, ' ', "-5"},  // base bits not exactly one base: decimal
        {-5, kHex | kDec, 0, ' ', "-5"},
        {-5, 0, 0, ' ', "-5"},
        {0xabc, kHex | kSkipWs, 0, ' ', "abc"},  // always lower case
    };
    ExpectIntegerCases(cases);
}

TEST_F(FormatStreamTest, UnsignedIntegers)
{
    // The largest value shows that the top bit is not taken as a sign. Without a prefix, internal
    // adjustment has nothing to pad behind, so 0x1F at width 8 gets its six zeros in front.
    const UnsignedCase cases[] = {
        {0xFFFFFFFFu, kDec, 0, ' ', "4294967295"},
        {0xFFFFFFFFu, kHex, 0, ' ', "ffffffff"},
        {0xFFFFFFFFu, kOct | kShowBase, 0, ' ', "037777777777"},
        {0x80000041u, kHex, 0, ' ', "80000041"},
        {0u, kDec, 3, ' ', "  0"},
        {0u, kOct | kShowBase, 0, ' ', "00"},
        {10u, kHex | kShowBase | kLeft, 5, '*', "0xa**"},
        {10u, kHex | kShowBase | kInternal, 5, '*', "0x**a"},
        {0x1Fu, kHex | kInternal, 8, '0', "0000001f"},
        {7u, kDec | kShowBase, 0, ' ', "7"},
    };
    ExpectIntegerCases(cases);
}

// Only the adjustment varies here; the loop adds it to the decimal and white space flags.
struct TextCase {
    const char* text;
    std::uint32_t adjustment;
    std::int32_t width;
    char fill;
    const char* expected;
};

TEST_F(FormatStreamTest, Texts)
{
    // A null pointer is written as the six characters "(null)" and padded like any other text, so
    // width 8 adds two. An empty text still fills its width, and a text longer than the width is
    // never cut.
    const TextCase cases[] = {
        {"abc", 0, 0, ' ', "abc"},
        {nullptr, 0, 0, ' ', "(null)"},
        {nullptr, kRight, 8, ' ', "  (null)"},
        {nullptr, kLeft, 8, '.', "(null).."},
        {nullptr, kInternal, 8, '.', "..(null)"},  // no prefix: internal pads before the body
        {"ab", kInternal, 4, '-', "--ab"},
        {"", 0, 3, ' ', "   "},
        {"", 0, 0, ' ', ""},
        {"toolong", kLeft, 3, '.', "toolong"},
    };
    for (const auto& c : cases) {
        RecordStream record(tracer);
        FormatStream& stream = record.stream();
        stream.set_flags(kSkipWs | kDec | c.adjustment);
        stream.set_width(c.width);
        stream.set_fill(c.fill);
        stream << c.text;
        EXPECT_EQ(record.text(), c.expected) << c.expected;
        EXPECT_EQ(stream.width(), 0) << c.expected;
    }
}

// The expected text is a std::string because one case contains a zero, where a C string would end.
struct StringCase {
    orx::string8_t text;
    std::uint32_t adjustment;
    std::int32_t width;
    std::string expected;
};

TEST_F(FormatStreamTest, FrameworkStrings)
{
    // These strings carry their length, so a zero does not end them. The 700 characters exceed the
    // 512-byte record, so that case also has to grow it during the write.
    const StringCase cases[] = {
        {orx::string8_t("abc"), 0, 0, "abc"},
        {orx::string8_t("abc"), kLeft, 5, "abc.."},
        {orx::string8_t("abc"), kRight, 5, "..abc"},
        {orx::string8_t("abc"), kInternal, 5, "..abc"},
        {orx::string8_t(), 0, 2, ".."},
        {orx::string8_t("a\0b", 3), 0, 0, std::string("a\0b", 3)},  // every unit, zeros too
        {orx::string8_t("beyond the inline buffer"), 0, 0, "beyond the inline buffer"},
        {orx::string8_t(700, 'z'), 0, 0, std::string(700, 'z')},
    };
    for (const auto& c : cases) {
        RecordStream record(tracer);
        FormatStream& stream = record.stream();
        stream.set_flags(kSkipWs | kDec | c.adjustment);
        stream.set_width(c.width);
        stream.set_fill('.');
        stream << c.text;
        EXPECT_EQ(record.text(), c.expected) << c.expected.size();
        EXPECT_EQ(stream.width(), 0) << c.expected.size();
    }
}

TEST_F(FormatStreamTest, WidthAppliesToTheNextWriteOnly)
{
    RecordStream record(tracer);
    FormatStream& stream = record.stream();
    // The width is spent on "a", which becomes "***a"; "b" and 7 follow without padding although
    // the fill character is still set.
    stream.set_width(4);
    stream.set_fill('*');
    stream << "a" << "b" << std::int32_t{7};
    EXPECT_EQ(record.text(), "***ab7");
}

struct PaddedCase {
    std::uint32_t adjustment;
    std::int32_t width;
    const char* expected;
};

TEST_F(FormatStreamTest, WritePaddedPlacesThePaddingByAdjustment)
{
    // Prefix and body take 4 characters, so width 6 leaves two zeros to place: between them for
    // internal, after them for left, and otherwise in front. Widths 4 and 0 leave none.
    const PaddedCase cases[] = {
        {kInternal, 6, "0x00ff"}, {kRight, 6, "000xff"}, {0, 6, "000xff"},
        {kLeft, 6, "0xff00"},     {kLeft, 4, "0xff"},    {kInternal, 0, "0xff"},
    };
    for (const auto& c : cases) {
        RecordStream record(tracer);
        FormatStream& stream = record.stream();
        stream.set_flags(kDec | c.adjustment);
        stream.set_width(c.width);
        stream.set_fill('0');
        stream.WritePadded("0x", 2, "ff", 2);
        EXPECT_EQ(record.text(), c.expected) << c.expected;
        EXPECT_EQ(stream.width(), 0) << c.expected;
    }
}

TEST_F(FormatStreamTest, AppendFillWritesFillCharacters)
{
    RecordStream record(tracer);
    FormatStream& stream = record.stream();
    stream.set_fill('*');
    // AppendFill writes the given count directly, whatever the width, and a count of 0 adds
    // nothing.
    stream.AppendFill(3);
    stream.AppendFill(0);
    stream << "|";
    EXPECT_EQ(record.text(), "***|");
}

struct ManipulatorCase {
    std::vector<IosManipulator> manipulators;
    std::uint32_t expected_flags;
};

TEST_F(FormatStreamTest, ManipulatorsChangeFlagsAsOnAStandardStream)
{
    // A manipulator clears the other bits of its group before setting its own: left gives 0x1022,
    // and right after it gives 0x1082, not 0x10a2. Bits of different groups add up, so showbase,
    // hex and internal together give 0x1218, with the 2 of decimal replaced by the 8 of hex.
    const ManipulatorCase cases[] = {
        {{std::showbase}, 0x1202},
        {{std::internal}, 0x1012},
        {{std::left}, 0x1022},
        {{std::right}, 0x1082},
        {{std::internal, std::left}, 0x1022},
        {{std::left, std::right}, 0x1082},
        {{std::hex}, 0x1008},
        {{std::oct}, 0x1040},
        {{std::hex, std::dec}, 0x1002},
        {{std::hex, std::oct}, 0x1040},
        {{std::fixed}, 0x1006},
        {{std::scientific}, 0x1102},
        {{std::scientific, std::fixed}, 0x1006},
        {{std::fixed, std::scientific}, 0x1102},
        {{std::showbase, std::hex, std::internal}, 0x1218},
        // Any other function operand writes nothing and changes nothing.
        {{std::uppercase}, 0x1002},
        {{std::boolalpha}, 0x1002},
        {{std::noshowbase}, 0x1002},
    };
    for (const auto& c : cases) {
        RecordStream record(tracer);
        FormatStream& stream = record.stream();
        // Applied in the listed order, since the last one of a group wins.
        for (IosManipulator manipulator : c.manipulators)
            stream << manipulator;
        EXPECT_EQ(stream.flags(), c.expected_flags) << std::hex << c.expected_flags;
        EXPECT_EQ(record.text(), "");
    }
}

TEST_F(FormatStreamTest, ManipulatorsSelectTheIntegerForm)
{
    RecordStream record(tracer);
    FormatStream& stream = record.stream();
    // Set before a manipulator on purpose: std::internal writes nothing and so leaves the width
    // for -5. The base and showbase then persist, which gives "00" for the octal zero, and in
    // decimal showbase adds nothing.
    stream.set_width(4);
    stream.set_fill('0');
    stream << std::internal << std::int32_t{-5} << " " << std::hex << std::int32_t{-1} << " "
           << std::showbase << std::int32_t{-1} << " " << std::oct << std::uint32_t{0} << " "
           << std::dec << std::int32_t{-5};
    EXPECT_EQ(record.text(), "-005 ffffffff 0xffffffff 00 -5");
}

TEST_F(FormatStreamTest, WritingPastTheCapacityGrowsTheRecordOnceByDoubling)
{
    RecordStream record(tracer);
    FormatStream& stream = record.stream();
    // Drops the request that created the record from the log, so that growth alone is counted.
    tracer.clear();
    const std::string head(10, 'h');
    const std::string big(600, 'x');
    // 10 + 600 = 610 bytes are needed, and doubling 512 to 1024 covers that in one step. The ten
    // bytes already written must survive the move.
    stream << head.c_str() << big.c_str();

    EXPECT_EQ(record.text(), head + big);
    EXPECT_EQ(stream.capacity(), 1024u);
    const auto calls = tracer.alloc_log();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].level, 1000u);
    EXPECT_TRUE(calls[0].on_existing_record);
    EXPECT_EQ(calls[0].size, 1024u);
}

struct GrowthCase {
    std::size_t first;
    std::size_t second;
    std::vector<std::uint32_t> growths;
};

TEST_F(FormatStreamTest, GrowthTakesTwiceTheCapacityOrWhatIsNeeded)
{
    // The new capacity is the larger of twice the old one and the total needed. 600 + 500 = 1100
    // no longer fits 1024, hence the second growth to 2048. The last two cases sit on either side
    // of the limit: 100 + 412 = 512 fits, and one byte more grows the record.
    const GrowthCase cases[] = {
        {512, 0, {}},               // exactly full: in place
        {600, 0, {1024}},           // 600 bytes into 512: doubled once
        {1500, 0, {1500}},          // more than double: what is needed
        {600, 500, {1024, 2048}},   // each growth doubles again
        {100, 412, {}},
        {100, 413, {1024}},
    };
    for (const auto& c : cases) {
        RecordStream record(tracer);
        FormatStream& stream = record.stream();
        tracer.clear();
        const std::string first(c.first, 'a');
        const std::string second(c.second, 'b');
        stream << first.c_str() << second.c_str();
        EXPECT_EQ(record.text(), first + second) << c.first << "+" << c.second;
        EXPECT_EQ(tracer.growth_sizes(), c.growths) << c.first << "+" << c.second;
    }
}

TEST_F(FormatStreamTest, AWritePassingThirtyTwoBitsIsSkipped)
{
    RecordStream record(tracer);
    FormatStream& stream = record.stream();
    stream << "a";
    tracer.clear();
    // One byte is already written, and 1 + 0xFFFFFFFF is 2^32, which wraps to 0 in 32 bits and
    // would look as if it fitted. The write is left out without a request to the tracer, and the
    // record stays usable.
    stream.AppendFill(0xFFFFFFFFu);
    stream << "b";
    EXPECT_EQ(record.text(), "ab");
    EXPECT_TRUE(tracer.alloc_log().empty());
}

TEST_F(FormatStreamTest, FailedGrowthLosesTheRecordAndDropsTheWrite)
{
    // Keeps the stream without a record for the rest of this test; the next test leaves the level
    // alone and gets a new one.
    tracer.SetLevel(orx::kTraceError);  // a fresh record at level 1000 is refused
    RecordStream record(tracer);
    FormatStream& stream = record.stream();
    stream << "kept until now";
    // From here the tracer refuses to enlarge a record, so the 600 bytes below cannot be placed
    // and the text written earlier is lost with the record.
    tracer.FailGrowthFrom(1);
    const std::string big(600, 'x');
    stream << big.c_str();

    EXPECT_EQ(stream.buffer(), nullptr);
    EXPECT_EQ(stream.position(), 0u);
    EXPECT_EQ(stream.capacity(), 0u);
    EXPECT_EQ(tracer.open_records(), 0u);  // the tracer released the record

    // A stream without a record tries again on each write; this request is refused as well, so the
    // text is dropped and the state stays empty.
    stream << "later";
    EXPECT_EQ(stream.buffer(), nullptr);
    EXPECT_EQ(stream.position(), 0u);
}

TEST_F(FormatStreamTest, AfterAFailedGrowthALaterWriteAsksForAFreshRecordAtLevel1000)
{
    RecordStream record(tracer);
    FormatStream& stream = record.stream();
    tracer.FailGrowthFrom(1);
    const std::string big(600, 'x');
    stream << big.c_str();
    ASSERT_EQ(stream.buffer(), nullptr);
    tracer.clear();

    // Twice a capacity of 0 is still 0, so the needed size decides and the new record holds
    // exactly the 4 bytes of "tail". The lost text does not come back.
    stream << "tail";
    EXPECT_EQ(record.text(), "tail");
    EXPECT_EQ(stream.capacity(), 4u);
    const auto calls = tracer.alloc_log();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].level, 1000u);
    EXPECT_FALSE(calls[0].on_existing_record);
    EXPECT_EQ(calls[0].size, 4u);
}

struct DroppedPartCase {
    std::uint32_t adjustment;
    const char* expected;
};

TEST_F(FormatStreamTest, APaddedWriteTriesEveryPartAfterOneIsDropped)
{
    // Width 600 on a 512-byte record with growth failing: right adjustment loses the padding but
    // the body gets a fresh record; left adjustment writes the body, then loses the record with
    // the padding.
    const DroppedPartCase cases[] = {{kRight, "x"}, {kLeft, ""}};
    for (const auto& c : cases) {
        RecordStream record(tracer);
        FormatStream& stream = record.stream();
        tracer.FailGrowthFrom(1);
        stream.set_flags(kDec | c.adjustment);
        // Width 600 with a one-character body means 599 fill characters, more than the 512-byte
        // record can take on either side. The width must end at 0 even though a part was dropped.
        stream.set_width(600);
        stream << "x";
        EXPECT_EQ(record.text(), c.expected) << c.expected;
        EXPECT_EQ(stream.width(), 0) << c.expected;
        tracer.FailGrowthFrom(0);
    }
}

TEST_F(FormatStreamTest, AStreamWithoutARecordStartsFromAFreshOne)
{
    // The given size counts only together with a record: with a null one the capacity is 0, so the
    // first write has to request memory before it copies anything.
    FormatStream stream(&tracer, nullptr, 512);
    EXPECT_EQ(stream.capacity(), 0u);
    stream << "abc";
    ASSERT_NE(stream.buffer(), nullptr);
    EXPECT_EQ(std::string(stream.buffer(), stream.position()), "abc");
    // No RecordStream wraps this stream, so the test returns the record itself. The captured line
    // then shows the level at which the stream requested it.
    tracer.WriteMessage(stream.buffer(), static_cast<std::int32_t>(stream.position()));
    EXPECT_EQ(tracer.lines().at(0).level, 1000u);
}

}  // namespace
