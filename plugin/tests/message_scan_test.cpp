// The pieces of one message's scan: the header text of the reply, the envelope's end and the
// bounded file read.
#include "plugin/source/message_scan.h"

#include <gtest/gtest.h>

#include <cstring>

#include "mail_server_harness.h"
#include "plugin/source/scan_queue.h"
#include "plugin/source/settings.h"
#include "plugin/source/statistics.h"
#include "plugin_fixture.h"

namespace {

using namespace mdxzaf;
using mdxzaf_test::CapturedOutput;

TEST(SubstStrTest, ReplacesEveryPlaceholderOfItsDigitOnly)
{
    // The second and third cases follow a header through two passes: "^1^2" becomes " 50^2" with
    // the score, then " 50XX" with the bar. A null replacement removes the placeholder, and a
    // caret without the wanted digit stays as text.
    struct Case {
        const char* text;
        int n;
        const char* replacement;
        const char* result;
    } cases[] = {
        {"a ^1 b ^1", 1, "X", "a X b X"},
        {"^1^2", 1, " 50", " 50^2"},
        {" 50^2", 2, "XX", " 50XX"},
        {"^1", 1, "^1^1", "^1^1"},  // inserted text is not scanned again
        {"^^1", 1, "v", "^v"},
        {"^2 ^1", 1, nullptr, "^2 "},
        {"end ^", 1, "v", "end ^"},
        {"", 1, "v", ""},
    };
    for (const Case& c : cases) {
        std::string text = c.text;
        EXPECT_EQ(SubstStr(text, c.n, c.replacement), c.result) << c.text;
    }
}

TEST(SmallTextHelpersTest, BoundedCopyConcatAndNumbers)
{
    // Five bytes hold four characters and the terminator, so "abcdefgh" is cut to "abcd". With a
    // size of 1 there is room for the terminator alone.
    char destination[5];
    EXPECT_STREQ(strnncpy(destination, "abcdefgh", sizeof destination), "abcd");
    EXPECT_STREQ(strnncpy(destination, "ab", sizeof destination), "ab");
    EXPECT_STREQ(strnncpy(destination, "abc", 1), "");
    std::string text = "a";
    EXPECT_EQ(bufConcat(bufConcat(text, "bc"), nullptr), "abc");
    // The longest int, "-2147483648", has 11 characters and needs a twelfth byte for the
    // terminator. It is written as a subtraction because 2147483648 does not fit an int.
    char number[12];
    EXPECT_STREQ(intToStr(-2147483647 - 1, number), "-2147483648");
}

class PrintResultTest : public testing::Test {
protected:
    // The settings are shared by the whole process, so they are put back before and after each
    // test. Otherwise a changed template or alert level would reach the next one.
    void SetUp() override { settings = PluginSettings(); }
    void TearDown() override { settings = PluginSettings(); }
    std::string Reply(int rating)
    {
        CapturedOutput output;
        queueItem_t item;
        std::strcpy(item.token, "t");
        PrintResult(item, rating);
        return output.Text();
    }
};

TEST_F(PrintResultTest, ShippedTemplateScoresBarsAndAlert)
{
    // The score is padded to three places and held within 0 to 100, so -1 is answered like 0 and
    // 120 like 100. The bar is empty at 0 but has one X from 1 on. Under the shipped settings 99
    // brings no alert and 100 does.
    struct Case {
        int rating;
        const char* reply;
    } cases[] = {
        {50, "t ADDHEADER \"X-Junk-Score:  50 [XX]\\eX-ZAF-Score:  50 [XX]\"\n"},
        {0, "t ADDHEADER \"X-Junk-Score:   0 []\\eX-ZAF-Score:   0 []\"\n"},
        {-1, "t ADDHEADER \"X-Junk-Score:   0 []\\eX-ZAF-Score:   0 []\"\n"},
        {1, "t ADDHEADER \"X-Junk-Score:   1 [X]\\eX-ZAF-Score:   1 [X]\"\n"},
        {39, "t ADDHEADER \"X-Junk-Score:  39 [X]\\eX-ZAF-Score:  39 [X]\"\n"},
        {99, "t ADDHEADER \"X-Junk-Score:  99 [XXXXX]\\eX-ZAF-Score:  99 [XXXXX]\"\n"},
        {100,
         "t ADDHEADER \"X-Junk-Score: 100 [XXXXXX]\\eX-ZAF-Score: 100 [XXXXXX]\\eX-Alert: possible spam!\\eX-Color: "
         "red\"\n"},
        {120,
         "t ADDHEADER \"X-Junk-Score: 100 [XXXXXX]\\eX-ZAF-Score: 100 [XXXXXX]\\eX-Alert: possible spam!\\eX-Color: "
         "red\"\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(Reply(c.rating), c.reply) << c.rating;
}

TEST_F(PrintResultTest, AdjacentPlaceholdersAndALowerAlertLevel)
{
    settings.pMainHeader = "X-S: ^1^2";
    // The level itself already counts as an alert: 50 gets the second header, 49 does not.
    settings.alertLevel = 50;
    settings.pAlertHeader = "X-A: \"yes\"";
    EXPECT_EQ(Reply(50), "t ADDHEADER \"X-S:  50XX\\eX-A: \"yes\"\"\n");
    EXPECT_EQ(Reply(49), "t ADDHEADER \"X-S:  49XX\"\n");
}

TEST_F(PrintResultTest, CountsTheScoreItAnswersWith)
{
    // Other tests in the same process add to these counters too, so the test compares differences
    // and not absolute values.
    unsigned zero, hundred;
    {
        // The inner block lets go of the lock before Reply is called, since PrintResult updates
        // the same counters.
        std::lock_guard<AdaptiveMutex> lock(reportMutex);
        zero = statistics.msgStat[0];
        hundred = statistics.msgStat[100];
    }
    Reply(-1);
    Reply(0);
    Reply(120);
    std::lock_guard<AdaptiveMutex> lock(reportMutex);
    // The ratings -1 and 0 are both counted under 0, which gives two more, and 120 is counted
    // under 100.
    EXPECT_EQ(statistics.msgStat[0], zero + 2);
    EXPECT_EQ(statistics.msgStat[100], hundred + 1);
}

TEST(ReadFile2Test, FindsWhereTheMessageStarts)
{
    // The offset is the first byte after the envelope's empty line. In the first case that is 8 +
    // 8 + 1 = 17, and with CRLF line ends 9 + 9 + 2 = 20. Text that does not form a complete
    // envelope gives 0, so the whole file is the message.
    struct Case {
        const char* text;
        size_t offset;
    } cases[] = {
        {"P <a@b>\nR <c@d>\n\nSubject: x\n\nbody", 17},
        {"P <a@b>\r\nR <c@d>\r\n\r\nSubject: x", 20},
        {"Subject: no envelope\n\nbody", 0},   // a header line: the second byte is no blank
        {"P <a@b>\nR <c@d>\nSubject: x", 0},  // no empty line: the whole file
        {"p <a@b>\n\nbody", 0},               // not an upper-case letter
        {"P", 0},
        {"", 0},
    };
    mdxzaf_harness::WorkFolder folder;
    for (const Case& c : cases) {
        mdxzaf_harness::WriteFile(folder.File("m"), c.text);
        // Starting at 99 shows that a result of 0 was really written by the call.
        size_t offset = 99, size = 0;
        int error = 0;
        auto buffer = ReadFile2(folder.File("m").c_str(), offset, size, error);
        ASSERT_TRUE(buffer) << c.text;
        EXPECT_EQ(offset, c.offset) << c.text;
        // The buffer holds the entire file, envelope included; the offset merely points into it.
        // An empty file still gives a buffer, with just the terminator.
        EXPECT_EQ(std::string(buffer.get(), size), c.text);
        EXPECT_EQ(buffer[size], '\0');
    }
    size_t offset, size;
    int error = 0;
    // A file that cannot be opened gives a null buffer and the errno value, so callers have to
    // test the buffer before using the offset or size.
    EXPECT_FALSE(ReadFile2(folder.File("absent").c_str(), offset, size, error));
    EXPECT_EQ(error, ENOENT);
}

TEST(ReadFile2Test, ReadsAtMost32MiB)
{
    mdxzaf_harness::WorkFolder folder;
    std::string big(40u * 1024 * 1024, 'a');
    // Nine characters replace ten, so the text is one byte short of 40 MiB, still well over the
    // limit, and the message starts at 9.
    big.replace(0, 10, "P <a@b>\n\n");
    mdxzaf_harness::WriteFile(folder.File("big"), big);
    size_t offset = 0, size = 0;
    int error = 0;
    auto buffer = ReadFile2(folder.File("big").c_str(), offset, size, error);
    ASSERT_TRUE(buffer);
    // A file that is too long is cut at the limit and not refused. The terminator comes after the
    // last byte kept, so the buffer needs one byte more than the limit.
    EXPECT_EQ(size, kMaxMessageFileSize);
    EXPECT_EQ(offset, 9u);
    EXPECT_EQ(buffer[size], '\0');
}

}  // namespace
