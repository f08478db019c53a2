// The levelled log: formatting limits, prefixes, the level limit, the sink and the history.
#include <gtest/gtest.h>

#include <string>

#include "ZUtils/zaf_log.h"
#include "zaf_test/log_capture.h"

namespace {

// Reads the last characters of the history ring. write_index is the position after the newest
// character, so the tail starts at end - length. Each position is folded on its own, which lets
// the tail run across the end of the ring. At least that many characters must have been logged,
// and nothing may be logged in between.
std::string HistoryTail(std::size_t length)
{
    const std::uint32_t end = log_history.write_index.load();
    std::string tail;
    for (std::size_t i = length; i > 0; --i)
        tail += log_history.text[(end - i) % kZafLogHistorySize];
    return tail;
}

TEST(ZafLogTest, RecordsUpToTheBufferPassAndLongerOnesAreReplaced)
{
    struct Case {
        int characters;
        int text_length;  // what the sink sees
        int length;       // what the sink is told
    };
    // At 4095 characters the sink sees the text without its last character but is still told 4095,
    // so the reported length can exceed the text by one and the two are checked apart.
    const Case cases[] = {{1, 1, 1}, {4094, 4094, 4094}, {4095, 4094, 4095}};
    for (const Case& c : cases) {
        // A new capture each round, so that exactly one record is expected.
        zaf_test::LogCapture capture;
        log_error("%s", std::string(c.characters, 'x').c_str());
        const auto records = capture.records();
        ASSERT_EQ(records.size(), 1u) << c.characters;
        EXPECT_EQ(records[0].level, ZAF_LOG_ERROR);
        EXPECT_EQ(records[0].text, std::string(c.text_length, 'x')) << c.characters;
        EXPECT_EQ(records[0].length, c.length) << c.characters;
    }

    // 4096 characters and a terminator do not fit into 4096 bytes, and an empty text is refused as
    // well. In both cases a line about the failure goes out in place of the record, at the
    // record's own level.
    const std::pair<int, const char*> refused[] = {
        {4096, "vsnprintf can not format message with loglevel=2. MaxBufSize = 4096. Buflen = 4096"},
        {0, "vsnprintf can not format message with loglevel=2. MaxBufSize = 4096. Buflen = 0"},
    };
    for (const auto& [characters, line] : refused) {
        zaf_test::LogCapture capture;
        log_error("%s", std::string(characters, 'y').c_str());
        const auto records = capture.records();
        ASSERT_EQ(records.size(), 1u) << characters;
        EXPECT_EQ(records[0].text, line);
        EXPECT_EQ(records[0].level, ZAF_LOG_ERROR);
    }
}

TEST(ZafLogTest, OnlyLevelsAtOrBelowTheLimitReachTheSink)
{
    zaf_test::LogCapture capture;  // the default limit, 3
    log_critical("c %d", 1);
    log_error("e %d", 2);
    log_warning("w %d", 3);
    log_notice("n %d", 4);
    log_info("i %d", 5);
    log_debug("d %d", 6);
    log_flood("f %d", 7);
    // Level 0 lies below every limit used here, so it passes although the call comes after the
    // dropped ones. A greater number means a more detailed level: 1 to 3 pass, 4 to 7 do not.
    log_at_level(0, "q %d", 0);
    const auto records = capture.records();
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[0].text, "c 1");
    EXPECT_EQ(records[1].text, "e 2");
    EXPECT_EQ(records[2].text, "w 3");
    EXPECT_EQ(records[3].text, "q 0");
    EXPECT_EQ(records[3].level, 0);
}

TEST(ZafLogTest, RaisedLimitLetsDebugRecordsThrough)
{
    // Debug is 6 and flood is 7, so this limit separates two neighbouring levels.
    zaf_test::LogCapture capture(ZAF_LOG_DEBUG);
    log_debug("seen");
    log_flood("not seen");
    const auto records = capture.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].text, "seen");
}

TEST(ZafLogTest, EveryRecordReachesTheHistory)
{
    zaf_test::LogCapture capture;
    log_flood("flood-%d", 77);
    // The history takes the record although the level limit keeps it from the sink, and it ends
    // with the bare text: 8 characters, with no prefix or line break after them.
    EXPECT_EQ(HistoryTail(8), "flood-77");
    EXPECT_TRUE(capture.records().empty());
}

TEST(ZafLogTest, PrefixesOfEveryLevel)
{
    // The values 8, 9 and -1 lie outside the known levels and must get the placeholder prefix.
    const std::pair<int, const char*> prefixes[] = {
        {0, "[quiet] "},  {1, "[crit] "}, {2, "[error] "}, {3, "[warning] "}, {4, "[notice] "},
        {5, "[info] "},   {6, "[debug] "}, {7, "[flood] "}, {8, "[log???] "},  {9, "[log???] "},
        {-1, "[log???] "},
    };
    for (const auto& [level, prefix] : prefixes) {
        testing::internal::CaptureStderr();
        // The length of 99 does not match the 4 characters on purpose: the sink has to print up to
        // the terminator, not by the count.
        log_stderr_sink(level, "text", 99);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string(prefix) + "text\n") << level;
    }
}

TEST(ZafLogTest, InfoNeverReachesStandardErrorAtTheDefaultLimit)
{
    // Needs the sink and limit of a fresh process, so captures in earlier tests must have put both
    // back; otherwise the captured output would prove nothing.
    ASSERT_EQ(log_sink.load(), &log_stderr_sink);
    ASSERT_EQ(log_level_limit.load(), kZafLogDefaultLimit);
    testing::internal::CaptureStderr();
    log_info("quiet info");
    log_warning("loud %s", "warning");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[warning] loud warning\n");
}

}  // namespace
