// Reputation filtering as a host program meets it, through the public header and
// libzafsdk.so.6 only: the stand-in engine asks for messages marked "X-Standin-Recheck:" to be
// checked again later, the SDK holds them in its "quarantine" folder and reports QUARANTINED,
// and a cancel or the engine's destruction ends the wait. (The second check after the TTL of at
// least a minute is tested in process, on a clock of the test's own.)
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host_log.h"
#include "orx_test/temp_folder.h"
#include "standin_files.h"
#include "test_paths.h"
#include "zafsdk/zafsdk.h"

namespace reputation_filtering_host_test {
namespace {

namespace fs = std::filesystem;

const std::vector<std::string> kRules = {"version 5 7 12 host rules", "word 150 - cheap pills"};

// The body matches no word in kRules, so the header alone sets this message apart from an ordinary
// clean one.
const std::string kToRecheck = "X-Standin-Recheck: yes\r\nSubject: lunch\r\n\r\nSee you at noon.";

// Collects callbacks in order of arrival; the mutex is needed because Record can run while the
// test is polling Calls.
struct Callbacks {
    struct Call {
        _zaf_scan_id_t id;
        _zaf_status_t status;
        _zaf_error_t error;
    };
    static void Record(_zaf_scan_id_t id, _zaf_status_t status, _zaf_check_result_t result,
                       void* context)
    {
        auto& self = *static_cast<Callbacks*>(context);
        // The error is read inside the callback and stored as a plain code, so the result handle
        // is not used after Record returns.
        const _zaf_error_t error = ZAF_GetResultError(result);
        std::lock_guard<std::mutex> lock(self.mutex);
        self.calls.push_back({id, status, error});
    }
    // Returns a copy, so the caller can loop over it without the lock while further callbacks
    // arrive.
    std::vector<Call> Calls()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return calls;
    }
    std::mutex mutex;
    std::vector<Call> calls;
};

// Binary mode keeps every byte for the comparisons; a file that cannot be opened gives an empty
// string.
std::string FileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class ReputationFilteringHostTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(ZAF_CreateEngine(&engine, 1, working_dir.c_str(), bases_dir.c_str()), ZAF_S_OK);
        // Checks that this build does not contain.
        for (_zaf_option_t option : {CLOUD, ANTI_PHISHING})
            ASSERT_EQ(ZAF_DisableOption(engine, option), ZAF_S_OK);
        // No call has enabled this option, so the check also shows that it is on by default.
        ASSERT_EQ(ZAF_IsOptionEnabled(engine, REPUTATION_FILTERING), ZAF_S_TRUE);
        ASSERT_EQ(ZAF_ConfigureReputationFiltering(engine, 1, 1), ZAF_S_OK);
        ASSERT_TRUE(zaf_standin::WriteUpdate(test_paths::kStandinUpdateDir, source, kRules, true));
        ASSERT_EQ(ZAF_Update(engine, source.c_str(), 0), ZAF_S_OK);
    }
    void TearDown() override
    {
        // A test that destroys the engine itself must set the handle to 0, or it would be
        // destroyed twice. This also runs after a failed SetUp, when there may be no engine.
        if (engine) {
            EXPECT_EQ(ZAF_DestroyEngine(engine), ZAF_S_OK);
        }
        for (const _zaf_message_t message : messages)
            EXPECT_EQ(ZAF_DestroyMessage(message), ZAF_S_OK);
    }

    // The message handle is kept until TearDown because the scan goes on after this returns.
    // EXPECT is used since ASSERT needs a function returning void.
    _zaf_scan_id_t ScanAsync(const std::string& text)
    {
        _zaf_message_t message = 0;
        EXPECT_EQ(ZAF_PrepareMessage(&message, text.data(), static_cast<std::uint32_t>(text.size())),
                  ZAF_S_OK);
        messages.push_back(message);
        _zaf_scan_id_t id = 0;
        EXPECT_EQ(ZAF_ScanMessageAsync(engine, message, &Callbacks::Record, &id, &callbacks),
                  ZAF_S_OK);
        return id;
    }
    // The id is padded with zeros to ten digits: 42 gives "zaf-rf-0000000042.msg".
    std::string HeldFile(_zaf_scan_id_t id) const
    {
        char name[32];
        std::snprintf(name, sizeof name, "zaf-rf-%010u.msg", id);
        return quarantine + "/" + name;
    }

    // Must stay the first member: the paths below are initialized from it, in order of
    // declaration.
    orx_test::TempFolder folder;
    const std::string working_dir = folder.File("Temp");
    const std::string bases_dir = folder.File("bases");
    const std::string source = folder.File("source");
    const std::string quarantine = working_dir + "/quarantine";
    _zaf_engine_t engine = 0;
    std::vector<_zaf_message_t> messages;
    Callbacks callbacks;
};

TEST_F(ReputationFilteringHostTest, MarkedCleanMessagesAreHeldAndOthersAreNot)
{
    ASSERT_EQ(ZAF_InitializeInprocMode(engine), ZAF_S_OK);
    const _zaf_scan_id_t held = ScanAsync(kToRecheck);
    const _zaf_scan_id_t clean = ScanAsync("Subject: lunch\r\n\r\nSee you at noon.");
    // Marked as well, but it contains the rule's words: a spam verdict wins over the request to
    // check again.
    const _zaf_scan_id_t spam = ScanAsync("X-Standin-Recheck: yes\r\nSubject: cheap pills\r\n\r\nx");
    EXPECT_NE(spam, held);
    // No wait call: the held scan's would last until its second check.
    std::vector<Callbacks::Call> calls = callbacks.Calls();
    // Stops as soon as three callbacks are in, and gives up after 6000 waits of 10 ms, about a
    // minute.
    for (int tries = 0; calls.size() < 3 && tries < 6000; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        calls = callbacks.Calls();
    }
    ASSERT_EQ(calls.size(), 3u);
    ASSERT_TRUE(fs::exists(HeldFile(held)));
    const std::string bytes = FileBytes(HeldFile(held));
    EXPECT_EQ(bytes.substr(bytes.size() - kToRecheck.size()), kToRecheck);
    EXPECT_EQ(bytes.substr(0, 5), "\n\n\n\n\n");
    for (const Callbacks::Call& call : calls) {
        // Callbacks may come in any order, so the expected status is chosen by id.
        const _zaf_status_t expected =
            call.id == held ? QUARANTINED : call.id == clean ? NOT_SPAM : SPAM;
        EXPECT_TRUE(call.id == held || call.id == clean || call.id == spam) << call.id;
        EXPECT_EQ(call.status, expected) << call.id;
        EXPECT_EQ(call.error, ZAF_S_OK) << call.id;
    }
    EXPECT_TRUE(host_log::LogHasLine(host_log::ReadLog(),
                                     "Reputation Filtering: stored file: '" + HeldFile(held) +
                                         "' of size " + std::to_string(bytes.size()) +
                                         " B; storage usage is now 0 KB"));

    // A cancel ends the hold without a second callback.
    EXPECT_EQ(ZAF_CancelAsyncScan(held), ZAF_S_OK);
    EXPECT_FALSE(fs::exists(HeldFile(held)));
    // The cancelled id is no longer known, so this returns an error at once instead of waiting.
    EXPECT_EQ(ZAF_WaitAsyncScan(held), ZAF_E_BAD_PARAMETER);
    EXPECT_EQ(callbacks.Calls().size(), 3u);
}

TEST_F(ReputationFilteringHostTest, DestroyingTheEngineGivesHeldScansACancelledVerdict)
{
    ASSERT_EQ(ZAF_InitializeInprocMode(engine), ZAF_S_OK);
    const _zaf_scan_id_t held = ScanAsync(kToRecheck);
    // Destroying the engine before the message is held would test another path, so the file's
    // appearance is awaited first.
    for (int tries = 0; !fs::exists(HeldFile(held)) && tries < 6000; ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(fs::exists(HeldFile(held)));
    EXPECT_EQ(ZAF_DestroyEngine(engine), ZAF_S_OK);
    engine = 0;
    const std::vector<Callbacks::Call> calls = callbacks.Calls();
    // Read after the destruction has returned: the first call reported the hold, the second ends
    // it.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].status, QUARANTINED);
    EXPECT_EQ(calls[1].id, held);
    EXPECT_EQ(calls[1].status, ERROR);
    EXPECT_EQ(calls[1].error, ZAF_E_CANCELED);
    EXPECT_TRUE(fs::is_empty(quarantine));
}

TEST_F(ReputationFilteringHostTest, TheStartRemovesHeldFilesOfAnEarlierRunOnly)
{
    fs::create_directories(quarantine);
    // Only the first name has the form that HeldFile builds; the other stands for a file that the
    // cleanup must leave alone.
    for (const char* name : {"zaf-rf-0000000042.msg", "notes.txt"})
        std::ofstream(quarantine + "/" + name) << "left by an earlier run";
    ASSERT_EQ(ZAF_InitializeInprocMode(engine), ZAF_S_OK);
    EXPECT_FALSE(fs::exists(quarantine + "/zaf-rf-0000000042.msg"));
    EXPECT_TRUE(fs::exists(quarantine + "/notes.txt"));
    EXPECT_TRUE(host_log::LogHasLine(host_log::ReadLog(), "Removed old quarantined file: '" +
                                                              quarantine +
                                                              "/zaf-rf-0000000042.msg'"));
}

}  // namespace
}  // namespace reputation_filtering_host_test
