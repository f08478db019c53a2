// The counted name lists of the statistics and the envelope lines that feed them.
#include "plugin/source/report_list.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "plugin/source/message_scan.h"
#include "plugin/source/statistics.h"
#include "plugin_fixture.h"

namespace report_list_test {

using namespace mdxzaf;

int Sign(int value) { return (value > 0) - (value < 0); }

std::vector<std::pair<std::string, long>> Entries(const reportObject& list)
{
    std::vector<std::pair<std::string, long>> entries;
    for (const auto& [name, count] : list.entries) entries.emplace_back(name, count);
    return entries;
}

TEST(ReportItemCmpTest, BracketedAddressesCompareByTheirFirstThreeNumbers)
{
    const struct {
        const char* a;
        const char* b;
        int sign;
    } cases[] = {
        {"mx [10.1.2.3]", "mx [10.1.2.99]", 0},   // one /24 network
        {"mx [10.1.2.3]", "mx [10.1.3.3]", -1},   // the third number decides
        {"mx [10.1.9.1]", "mx [10.1.10.1]", -1},  // as numbers: 9 before 10
        {"mx9", "mx10", 1},                       // without brackets: by bytes
        {"mx [1]", "my [1]", -1},                 // the prefixes decide first
        {"a [1.2.3]", "ab [1.2.3]", Sign(std::strcmp("a [1.2.3]", "ab [1.2.3]"))},  // "[" elsewhere
        {"host [7", "host [7.0.0.5]", 0},         // missing numbers count as 0
        {"host [", "host [0.0.0]", 0},
        {"same", "same", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Sign(reportItemCmp(c.a, c.b)), c.sign) << c.a << " / " << c.b;
        EXPECT_EQ(Sign(reportItemCmp(c.b, c.a)), -c.sign) << c.b << " / " << c.a;
    }
}

TEST(ReportItemCmpTest, AShortBracketNeverReadsPastItsName)
{
    // What lies behind a name's terminator (the next name in a pool) is not part of it.
    const char pool[] = "host [1\0" "9.9";
    EXPECT_EQ(reportItemCmp(pool, "host [1.0.0"), 0);
    // Names that end right at the end of their memory (ASan sees any read beyond).
    for (const char* text : {"h [1", "h [1.", "h [1.2", "h [1.2."}) {
        const size_t size = std::strlen(text) + 1;
        std::unique_ptr<char[]> exact(new char[size]);
        std::memcpy(exact.get(), text, size);
        EXPECT_EQ(reportItemCmp(exact.get(), "h [1.2.0"), std::strlen(text) > 5 ? 0 : -1) << text;
    }
}

TEST(ReadNumTest, ReadsDigitsAndMovesPastThem)
{
    const char* text = "123.x";
    EXPECT_EQ(readNum(text), 123);
    EXPECT_STREQ(text, ".x");
    EXPECT_EQ(readNum(text), 0);
    EXPECT_STREQ(text, ".x");
    const char* huge = "99999999999999999999999";
    EXPECT_GT(readNum(huge), 0);  // saturates instead of overflowing
    EXPECT_EQ(*huge, '\0');
}

class ReportListTest : public mdxzaf_test::ProgramStateTest {};

TEST_F(ReportListTest, AddingMergesSortsAndCountsTheTotal)
{
    reportObject list;
    ReportAddItem(list, "mx [10.1.9.4]", 1);
    ReportAddItem(list, "mx [10.1.10.4]", 1);
    ReportAddItem(list, "mx [10.1.9.200]", 2);  // the same /24: counted under the first name
    ReportAddItem(list, "beta", 1);
    ReportAddItem(list, "Alpha", 5);
    EXPECT_EQ(Entries(list), (std::vector<std::pair<std::string, long>>{
                                 {"Alpha", 5}, {"beta", 1}, {"mx [10.1.9.4]", 3}, {"mx [10.1.10.4]", 1}}));
    EXPECT_EQ(list.total, 10);

    // Highest count first, equal counts in name order.
    std::vector<std::pair<std::string, long>> sorted;
    for (const reportEntry& entry : ReportSortList(list)) sorted.emplace_back(entry.name, entry.count);
    EXPECT_EQ(sorted, (std::vector<std::pair<std::string, long>>{
                          {"Alpha", 5}, {"mx [10.1.9.4]", 3}, {"beta", 1}, {"mx [10.1.10.4]", 1}}));
    {
        mdxzaf_test::CapturedOutput output;
        ReportPrint(list);
        EXPECT_EQ(output.Text(),
                  "i=0  50.00% n=5 name=Alpha\ni=1  10.00% n=1 name=beta\n"
                  "i=2  30.00% n=3 name=mx [10.1.9.4]\ni=3  10.00% n=1 name=mx [10.1.10.4]\n");
    }
    ReportClearList(list);
    EXPECT_EQ(list.count(), 0u);
    EXPECT_EQ(list.total, 0);
}

TEST_F(ReportListTest, ManyNamesFillSeveralPoolsAndALongNameIsCut)
{
    reportObject list;
    const std::string filler(100, 'n');
    for (int i = 0; i < 1000; ++i) ReportAddItem(list, (filler + std::to_string(i)).c_str(), 1);
    EXPECT_EQ(list.count(), 1000u);
    EXPECT_GT(list.pools.size(), 3u);
    for (int i = 0; i < 1000; ++i) ReportAddItem(list, (filler + std::to_string(i)).c_str(), 1);
    EXPECT_EQ(list.count(), 1000u);
    for (const auto& entry : list.entries) EXPECT_EQ(entry.second, 2);

    // A name longer than a pool is kept cut, and the same long name again finds that entry.
    const std::string huge(kReportPoolSize + 100, 'h');
    ReportAddItem(list, huge.c_str(), 1);
    ReportAddItem(list, (huge + "x").c_str(), 2);
    ASSERT_EQ(list.count(), 1001u);
    const auto& cut = *list.entries.begin();  // "h..." sorts before "n..."
    EXPECT_EQ(std::string(cut.first), huge.substr(0, kReportPoolSize - 1));
    EXPECT_EQ(cut.second, 3);
}

// Names that arrive against the list's order (each one before all others) are as cheap as any:
// a queued file can carry a million recipients, and the list is filled under the lock of every
// scanning thread.
TEST_F(ReportListTest, NamesInReverseOrderKeepTheListInOrder)
{
    reportObject list;
    constexpr int kNames = 100000;
    char name[32];
    for (int i = kNames; i-- > 0;) {
        std::snprintf(name, sizeof name, "r%07d@example.net", i);
        ReportAddItem(list, name, 1);
    }
    ReportAddItem(list, "mx [10.0.0.1]", 1);
    ReportAddItem(list, "mx [10.0.0.2]", 1);  // the same /24 as the one before
    ASSERT_EQ(list.count(), static_cast<size_t>(kNames) + 1);
    EXPECT_EQ(list.total, kNames + 2);
    int i = 0;
    for (const auto& [stored, count] : list.entries) {
        if (i == 0) {
            EXPECT_STREQ(stored, "mx [10.0.0.1]");
            EXPECT_EQ(count, 2);
        } else {
            std::snprintf(name, sizeof name, "r%07d@example.net", i - 1);
            ASSERT_STREQ(stored, name);
            ASSERT_EQ(count, 1);
        }
        ++i;
    }
}

TEST_F(ReportListTest, EnvelopesOfSpamFeedSourcesAndTargets)
{
    const std::string envelopes[] = {
        "P I=127.0.0.1 <a@example.org>\nR <b@example.net>\nR <c@example.net>\nR <b@example.net>\n",
        "S mx.example [192.0.2.7]\r\nR <>\n",
        "R <d@example.net>",
    };
    for (const std::string& envelope : envelopes) ParseEnvelope(envelope.data(), envelope.size());
    EXPECT_EQ(Entries(reportSourceList),
              (std::vector<std::pair<std::string, long>>{{"Unknown", 2}, {"mx.example [192.0.2.7]", 1}}));
    EXPECT_EQ(Entries(reportTargetList), (std::vector<std::pair<std::string, long>>{
                                             {"", 1}, {"b@example.net", 2}, {"c@example.net", 1}, {"d@example.net", 1}}));
    EXPECT_EQ(reportTargetList.total, 5);

    // A bare S line names the empty source; so does one that holds only its letter and a blank.
    ReportClearList(reportSourceList);
    mdxzaf_harness::WorkFolder folder;
    for (const char* file : {"P <a>\nS\n\nbody", "P <a>\r\nS\r\n\r\nbody", "S \nR <x>\n\nbody"}) {
        mdxzaf_harness::WriteFile(folder.File("queued"), file);
        size_t offset = 0, size = 0;
        int error = 0;
        auto buffer = ReadFile2(folder.File("queued").c_str(), offset, size, error);
        ASSERT_TRUE(buffer);
        ASSERT_GT(offset, 0u) << file;
        ParseEnvelope(buffer.get(), offset);
    }
    EXPECT_EQ(Entries(reportSourceList), (std::vector<std::pair<std::string, long>>{{"", 3}}));

    // At most 98 characters of a value are counted.
    const std::string longName(150, 'r');
    const std::string envelope = "S " + longName + "\n";
    ParseEnvelope(envelope.data(), envelope.size());
    EXPECT_EQ(Entries(reportSourceList).back().first, std::string(kMaxReportNameLength, 'r'));
}

}  // namespace report_list_test
