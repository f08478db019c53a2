// Scanning as a host program does it, through the public header and libzafsdk.so.6 only: the
// databases installed from an update source, the engine started on them, spam and clean
// messages scanned synchronously and asynchronously with the scanning engine's verdicts, and
// the databases updated while the engine runs.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "host_log.h"
#include "host_verdict.h"
#include "orx_test/temp_folder.h"
#include "standin_files.h"
#include "test_paths.h"
#include "zafsdk/zafsdk.h"

namespace scan_host_test {
namespace {

const std::vector<std::string> kRules = {"version 5 7 12 host rules", "word 150 - cheap pills"};

using host_verdict::ReadVerdict;
using host_verdict::Verdict;

struct MessageCase {
    const char* name;
    std::string text;
    Verdict expected;
};

const MessageCase kMessages[] = {
    {"Spam",
     "Subject: cheap pills\r\n\r\nOrder at http://pills.example/buy today.",
     {SPAM,
      150,
      "rules: cheap pills",
      {"X-Standin-Rating: 150", "X-Standin-Method: rules: cheap pills"},
      {"http://pills.example/buy"}}},
    {"Clean",
     "Subject: lunch\r\n\r\nSee you at noon.",
     {NOT_SPAM, 0, "rules: none", {"X-Standin-Rating: 0", "X-Standin-Method: rules: none"}, {}}},
};

void ExpectVerdict(const Verdict& seen, const Verdict& expected)
{
    EXPECT_EQ(seen.status, expected.status);
    EXPECT_EQ(seen.rating, expected.rating);
    EXPECT_EQ(seen.method, expected.method);
    EXPECT_EQ(seen.headers, expected.headers);
    EXPECT_EQ(seen.urls, expected.urls);
}

// The verdicts of asynchronous scans, read inside their callbacks.
struct AsyncVerdicts {
    static void Callback(_zaf_scan_id_t id, _zaf_status_t status, _zaf_check_result_t result,
                         void* context)
    {
        auto& self = *static_cast<AsyncVerdicts*>(context);
        const Verdict verdict = ReadVerdict(status, result);
        std::lock_guard<std::mutex> lock(self.mutex);
        self.ids.push_back(id);
        self.verdicts.push_back(verdict);
    }
    std::mutex mutex;
    std::vector<_zaf_scan_id_t> ids;
    std::vector<Verdict> verdicts;
};

class ScanHostTest : public testing::Test {
protected:
    ScanHostTest() : ScanHostTest(std::string()) {}
    // The working, databases and source folders in the folder `place` of the test's folder.
    explicit ScanHostTest(const std::string& place)
        : root(place.empty() ? folder.path() : folder.File(place)),
          working_dir(root + "/Temp"),
          bases_dir(root + "/bases"),
          source(root + "/source")
    {
    }

    void SetUp() override
    {
        ASSERT_EQ(ZAF_CreateEngine(&engine, 1, working_dir.c_str(), bases_dir.c_str()), ZAF_S_OK);
        // Checks that this build does not contain.
        for (_zaf_option_t option : {CLOUD, ANTI_PHISHING, REPUTATION_FILTERING})
            ASSERT_EQ(ZAF_DisableOption(engine, option), ZAF_S_OK);
        Publish(kRules);
        // Installed before the start, loaded by it.
        ASSERT_EQ(ZAF_Update(engine, source.c_str(), 0), ZAF_S_OK);
        ASSERT_EQ(ZAF_InitializeInprocMode(engine), ZAF_S_OK);
    }
    void TearDown() override
    {
        for (const _zaf_message_t message : messages)
            EXPECT_EQ(ZAF_DestroyMessage(message), ZAF_S_OK);
        if (engine) {
            EXPECT_EQ(ZAF_DestroyEngine(engine), ZAF_S_OK);
        }
    }

    void Publish(const std::vector<std::string>& rules)
    {
        ASSERT_TRUE(zaf_standin::WriteUpdate(test_paths::kStandinUpdateDir, source, rules, true));
    }
    _zaf_message_t Message(const std::string& text)
    {
        _zaf_message_t message = 0;
        EXPECT_EQ(ZAF_PrepareMessage(&message, text.data(), static_cast<std::uint32_t>(text.size())),
                  ZAF_S_OK);
        messages.push_back(message);
        return message;
    }

    orx_test::TempFolder folder;
    const std::string root;
    const std::string working_dir;
    const std::string bases_dir;
    const std::string source;
    _zaf_engine_t engine = 0;
    std::vector<_zaf_message_t> messages;
};

TEST_F(ScanHostTest, SynchronousScansGiveTheEnginesVerdicts)
{
    EXPECT_TRUE(host_log::LogHasLine(host_log::ReadLog(),
                                     "ZAF Engine Version: 5.7.12, 'host rules'"));
    for (const MessageCase& c : kMessages) {
        SCOPED_TRACE(c.name);
        const _zaf_message_t message = Message(c.text);
        _zaf_check_result_t result = 0;
        const _zaf_status_t status = ZAF_ScanMessage(engine, message, &result);
        EXPECT_EQ(ZAF_GetResultError(result), ZAF_S_OK);
        ExpectVerdict(ReadVerdict(status, result), c.expected);
        EXPECT_EQ(ZAF_DestroyCheckResult(result), ZAF_S_OK);
        // Without a result the verdict alone.
        EXPECT_EQ(ZAF_ScanMessage(engine, message, nullptr), c.expected.status);
    }
}

TEST_F(ScanHostTest, AsynchronousScansGiveTheEnginesVerdictsToTheirCallbacks)
{
    AsyncVerdicts seen;
    std::vector<_zaf_scan_id_t> ids;
    for (const MessageCase& c : kMessages) {
        _zaf_scan_id_t id = 0;
        ASSERT_EQ(ZAF_ScanMessageAsync(engine, Message(c.text), &AsyncVerdicts::Callback, &id,
                                       &seen),
                  ZAF_S_OK);
        EXPECT_NE(id, 0u);
        ids.push_back(id);
    }
    ASSERT_EQ(ZAF_WaitAllAsyncScans(engine), ZAF_S_OK);
    std::lock_guard<std::mutex> lock(seen.mutex);
    ASSERT_EQ(seen.ids.size(), ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i) {
        // The callbacks may come in either order.
        std::size_t at = 0;
        while (at < seen.ids.size() && seen.ids[at] != ids[i])
            ++at;
        ASSERT_LT(at, seen.ids.size());
        SCOPED_TRACE(kMessages[i].name);
        ExpectVerdict(seen.verdicts[at], kMessages[i].expected);
    }
    // A finished scan's id is gone.
    EXPECT_EQ(ZAF_WaitAsyncScan(ids[0]), ZAF_E_BAD_PARAMETER);
}

TEST_F(ScanHostTest, UpdatesWhileRunningReloadTheDatabasesOnlyWhenTheyChanged)
{
    EXPECT_EQ(ZAF_Update(engine, source.c_str(), 0), ZAF_S_NOTHING_TO_UPDATE);
    Publish({"version 5 7 13 host rules, second", "word 150 - cheap pills", "word 120 - lunch"});
    EXPECT_EQ(ZAF_Update(engine, source.c_str(), 0), ZAF_S_OK);
    EXPECT_TRUE(host_log::LogHasLine(host_log::ReadLog(),
                                     "ZAF Engine Version: 5.7.13, 'host rules, second'"));
    _zaf_check_result_t result = 0;
    EXPECT_EQ(ZAF_ScanMessage(engine, Message(kMessages[1].text), &result), SPAM);
    EXPECT_EQ(ZAF_GetResultRating(result), 120);
    EXPECT_STREQ(ZAF_GetResultMethod(result), "rules: lunch");
    EXPECT_EQ(ZAF_DestroyCheckResult(result), ZAF_S_OK);
}

// Folders whose names hold characters beyond ASCII, of two, three and four bytes in UTF-8: the
// SDK, the engine loader and the scanning engine reach every file in them.
class ScanHostInFoldersOfAnyLanguageTest : public ScanHostTest {
protected:
    ScanHostInFoldersOfAnyLanguageTest() : ScanHostTest("Bases \xc3\xa9t\xc3\xa9 \xe2\x82\xac \xf0\x9d\x84\x9e") {}
};

TEST_F(ScanHostInFoldersOfAnyLanguageTest, AnUpdateAndScansWork)
{
    EXPECT_TRUE(host_log::LogHasLine(host_log::ReadLog(),
                                     "ZAF Engine Version: 5.7.12, 'host rules'"));
    for (const MessageCase& c : kMessages) {
        SCOPED_TRACE(c.name);
        _zaf_check_result_t result = 0;
        const _zaf_status_t status = ZAF_ScanMessage(engine, Message(c.text), &result);
        EXPECT_EQ(ZAF_GetResultError(result), ZAF_S_OK);
        ExpectVerdict(ReadVerdict(status, result), c.expected);
        EXPECT_EQ(ZAF_DestroyCheckResult(result), ZAF_S_OK);
    }
    // An update of the running engine compiles and loads the databases there too.
    Publish({"version 5 7 13 host rules, second", "word 150 - cheap pills", "word 120 - lunch"});
    EXPECT_EQ(ZAF_Update(engine, source.c_str(), 0), ZAF_S_OK);
    EXPECT_EQ(ZAF_ScanMessage(engine, Message(kMessages[1].text), nullptr), SPAM);
}

}  // namespace
}  // namespace scan_host_test
