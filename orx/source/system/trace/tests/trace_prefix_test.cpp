/*
 * Checks how a prefix format becomes text and how a record's time stamp becomes local calendar
 * fields and milliseconds. The fixture fixes the time, the record and the host name function, so
 * each directive has one known result. The RecordTime tests set a time zone first, since the
 * break-down is in local time, and some of them pass the result on to the expansion to compare the
 * printed form.
 */
#include "trace_prefix.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>

#include "orx/datetime.h"
#include "orx/exception.h"
#include "orx_test/scoped_time_zone.h"

namespace {

using orx::trace_detail::BreakDownRecordTime;
using orx::trace_detail::ExpandPrefix;
using orx::trace_detail::FixedTextBuffer;
using orx::trace_detail::PrefixTime;

int HostNamed(char* name, std::size_t size)
{
    // The name is shorter than the buffer, and strncpy fills the rest with zeros.
    std::strncpy(name, "mailhost", size);
    return 0;
}

// Leaves the buffer untouched, so the caller has to go by the return value alone.
int HostNameFails(char*, std::size_t) { return -1; }

// A name that the C locale cannot decode.
int HostNameUndecodable(char* name, std::size_t size)
{
    std::strncpy(name, "caf\xe9", size);
    return 0;
}

// A name of all 64 bytes: gethostname then leaves no terminating zero.
int HostNameFillsTheBuffer(char* name, std::size_t size)
{
    std::memset(name, 'h', size);
    return 0;
}

class TracePrefixTest : public ::testing::Test {
protected:
    TracePrefixTest()
    {
        time_.local = {};
        // tm_year counts from 1900 and tm_mon from 0, so this is March 7, 2015.
        time_.local.tm_year = 2015 - 1900;
        time_.local.tm_mon = 2;
        time_.local.tm_mday = 7;
        time_.local.tm_hour = 14;
        time_.local.tm_min = 5;
        time_.local.tm_sec = 9;
        time_.milliseconds = 42;
        // Clears the category pointers and the context number, which is why %C prints nothing and
        // %D prints 0 below.
        record_ = {};
        record_.level = 700;
        record_.thread_id = 0x1234ab;
        record_.process_id = 4321;
    }

    std::string Expand(const std::string& format,
                       orx::trace_detail::HostNameFunction host_name = &HostNamed)
    {
        FixedTextBuffer out;
        // The format is passed with its length and the output starts empty at each call. An
        // exception from the expansion passes through to the test.
        ExpandPrefix(format.data(), format.size(), record_, time_, host_name, out);
        // The text must be closed by a zero that its length does not count.
        EXPECT_EQ(out.data()[out.length()], '\0');
        return std::string(out.data(), out.length());
    }

    PrefixTime time_;
    orx::TraceRecord record_;
};

TEST_F(TracePrefixTest, EveryDirectiveAndEscape)
{
    struct Case {
        const char* format;
        const char* text;
    };
    // %X is the same as %H:%M:%S.%i, with 42 milliseconds padded to 042. Pairs are consumed from
    // left to right: in "%%d" the two percent signs give one, and the d is plain text.
    const Case cases[] = {
        {"", ""},
        {"plain text", "plain text"},
        {"%X", "14:05:09.042"},
        {"%Y-%m-%d", "2015-03-07"},
        {"%H|%M|%S|%i", "14|05|09|042"},
        {"%p", "INF"},
        {"%I", "0x1234ab"},
        {"%P", "4321"},
        {"%D", "0"},
        {"%C", ""},
        {"%N", "mailhost"},
        {"%%", "%"},
        {"100%% %%d", "100% %d"},
        // No directive: both characters print; a percent sign at the end prints itself.
        {"%q%Z%x%1", "%q%Z%x%1"},
        {"ends in %", "ends in %"},
        {"\\\"\\'\\?\\\\", "\"'?\\"},
        {"\\a\\b\\f\\n\\r\\t\\v", "\a\b\f\n\r\t\v"},
        {"\\q\\0\\x", "\\q\\0\\x"},
        {"ends in \\", "ends in \\"},
        {"%X\t%I\t%p\t", "14:05:09.042\t0x1234ab\tINF\t"},
        {"%Y-%m-%d-%X\t%p\tZAFSDK\t%I\t", "2015-03-07-14:05:09.042\tINF\tZAFSDK\t0x1234ab\t"},
        {"%p %I ", "INF 0x1234ab "},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Expand(c.format), c.text) << c.format;
}

TEST_F(TracePrefixTest, LevelNames)
{
    struct Case {
        std::uint32_t level;
        const char* name;
    };
    // A level belongs to the hundred below it: 150 counts as 100, 750 as 700 and 1099 as 1000.
    // Below 100 the name is NON, and from 1100 up it is UNK.
    const Case cases[] = {
        {0, "NON"},    {99, "NON"},   {100, "ALW"},  {150, "ALW"},  {200, "CRT"},
        {300, "ERR"},  {400, "DNG"},  {500, "WRN"},  {600, "IMP"},  {700, "INF"},
        {750, "INF"},  {800, "DBG"},  {900, "PRN"},  {1000, "ANY"}, {1099, "ANY"},
        {1100, "UNK"}, {0xFFFFFFFFu, "UNK"},
    };
    for (const auto& c : cases) {
        record_.level = c.level;
        EXPECT_EQ(Expand("%p"), c.name) << c.level;
    }
}

TEST_F(TracePrefixTest, ThreadIdsPrintInHexWithoutLeadingZeros)
{
    record_.thread_id = 0;
    EXPECT_EQ(Expand("%I"), "0x0");
    // A 32-bit handle with its top bit set arrives sign-extended.
    record_.thread_id = static_cast<std::int32_t>(0x80001234u);
    EXPECT_EQ(Expand("%I"), "0xffffffff80001234");
}

TEST_F(TracePrefixTest, NumbersOfTheRecordPrintUnpadded)
{
    record_.process_id = -7;
    // The largest unsigned 64-bit value; printed as a signed number it would come out as -1.
    record_.context_number = 18446744073709551615ull;
    EXPECT_EQ(Expand("%P %D"), "-7 18446744073709551615");
}

TEST_F(TracePrefixTest, CategoryStopsAtItsZeroAndNeverLeavesItsRange)
{
    const char category[] = "mail\0junk";
    record_.category_begin = category;
    // The range covers the inner zero, "junk" and the final zero, yet the output ends at the first
    // zero.
    record_.category_end = category + sizeof category;
    EXPECT_EQ(Expand("[%C]"), "[mail]");
    // There is no zero within these two characters, so the end pointer has to stop the copy.
    record_.category_end = category + 2;
    EXPECT_EQ(Expand("[%C]"), "[ma]");
}

TEST_F(TracePrefixTest, HostNameThatCannotBeHadPrintsUnknown)
{
    EXPECT_EQ(Expand("%N", &HostNameFails), "unknown");
    EXPECT_EQ(Expand("%N", &HostNameUndecodable), "unknown");
    // A name without a terminating zero is no failure: it prints as 65 letters instead of
    // "unknown".
    EXPECT_EQ(Expand("%N", &HostNameFillsTheBuffer), std::string(65, 'h'));
}

TEST_F(TracePrefixTest, LongPlainFormatIsCutSilently)
{
    EXPECT_EQ(Expand(std::string(2000, 'a')), std::string(FixedTextBuffer::kSize - 2, 'a'));
    // 1023 backslashes make 511 escaped pairs, and the one left over joins the t into a tab. The
    // 1024 format characters thus shrink to 512 in the output.
    EXPECT_EQ(Expand(std::string(1023, '\\') + "t"), std::string(511, '\\') + "\t");
}

TEST_F(TracePrefixTest, DirectiveThatDoesNotFitThrows)
{
    // %X needs 12 characters. 1015 + 12 = 1027 do not fit and throw, where plain text would just
    // be cut; 1010 + 12 = 1022 fit exactly.
    const std::string format = std::string(1015, 'a') + "%X";
    EXPECT_THROW(Expand(format), std::out_of_range);
    EXPECT_EQ(Expand(std::string(1010, 'a') + "%X"), std::string(1010, 'a') + "14:05:09.042");
}

TEST(RecordTime, MidnightAndMillisecondsInLocalTime)
{
    orx_test::ScopedTimeZone utc("UTC0");
    // The seconds since 1970 for 2015-03-07 00:00 UTC, times ten million ticks of 100 ns each.
    const std::int64_t midnight = orx::DateTime(1425686400LL * 10000000).ToUtcTimeStamp();
    PrefixTime time = BreakDownRecordTime(midnight);
    EXPECT_EQ(time.local.tm_hour, 0);
    EXPECT_EQ(time.local.tm_min, 0);
    EXPECT_EQ(time.local.tm_sec, 0);
    EXPECT_EQ(time.milliseconds, 0);
    EXPECT_EQ(time.local.tm_mday, 7);

    // A millisecond has 10000 ticks, so 9999 still round down to 0.
    time = BreakDownRecordTime(midnight + 9999);
    EXPECT_EQ(time.milliseconds, 0);
    // 1999 ms are one full second and 999 ms.
    time = BreakDownRecordTime(midnight + 10000 * 1999);
    EXPECT_EQ(time.milliseconds, 999);
    EXPECT_EQ(time.local.tm_sec, 1);
}

TEST(RecordTime, MidnightPrintsZerosForTheTime)
{
    // In this notation the sign is reversed: -1 means one hour ahead of UTC.
    orx_test::ScopedTimeZone cet("CET-1");
    // 2015-03-07 00:00:00.000 local time is 2015-03-06 23:00:00 UTC.
    const std::int64_t midnight = orx::DateTime(1425682800LL * 10000000).ToUtcTimeStamp();
    const PrefixTime time = BreakDownRecordTime(midnight);
    orx::TraceRecord record{};
    FixedTextBuffer out;
    const char format[] = "%Y-%m-%d %X";
    // The zero at the end of the array is not part of the format.
    ExpandPrefix(format, sizeof format - 1, record, time, &HostNamed, out);
    EXPECT_EQ(std::string(out.data(), out.length()), "2015-03-07 00:00:00.000");
}

TEST(RecordTime, InstantsBefore1970PrintTheirOwnSecondAndAFractionCountingUp)
{
    orx_test::ScopedTimeZone utc("UTC0");
    // Seconds round down, not towards zero. One tick before 1970 lies in second 59 of the day
    // before, 999 full milliseconds after that second began; -10000001 falls into second 58 in the
    // same way.
    const struct {
        std::int64_t ticks;
        const char* printed;
    } cases[] = {
        {-5000000, "1969-12-31 23:59:59.500"},
        {-1, "1969-12-31 23:59:59.999"},
        {-10000000, "1969-12-31 23:59:59.000"},
        {-10000001, "1969-12-31 23:59:58.999"},
        {-864000000000 + 10000, "1969-12-31 00:00:00.001"},
        {0, "1970-01-01 00:00:00.000"},
    };
    for (const auto& c : cases) {
        const PrefixTime time = BreakDownRecordTime(orx::DateTime(c.ticks).ToUtcTimeStamp());
        orx::TraceRecord record{};
        FixedTextBuffer out;
        const char format[] = "%Y-%m-%d %X";
        ExpandPrefix(format, sizeof format - 1, record, time, &HostNamed, out);
        EXPECT_EQ(std::string(out.data(), out.length()), c.printed) << c.ticks;
    }
}

TEST(RecordTime, StampBelowMinusOneIsRefused)
{
    orx_test::ScopedTimeZone utc("UTC0");
    // -1 is the lowest stamp accepted. Stamps start earlier than DateTime ticks do, so the
    // negative ticks of the previous test are no contradiction.
    EXPECT_NO_THROW(BreakDownRecordTime(-1));
    EXPECT_THROW(BreakDownRecordTime(-2), orx::datetime::TimeSystemError);
}

}  // namespace
