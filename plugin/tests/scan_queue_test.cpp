// The scan queue and its threads inside the program, with a scan that the test controls.
#include "plugin/source/scan_queue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mail_server_harness.h"
#include "orx_test/gate.h"
#include "plugin/source/settings.h"
#include "plugin/source/timing.h"
#include "plugin_fixture.h"

namespace {

using namespace mdxzaf;

orx_test::Progress scans;
std::vector<std::string> scanned;  // under scans
orx_test::Gate release;

// Holds the item named "hold" until the test releases it.
void RecordingScan(queueItem_t& item)
{
    if (std::string(item.token) == "hold") {
        scans.Notify([&] { scanned.push_back(item.token); });
        release.Wait();
        return;
    }
    scans.Notify([&] { scanned.push_back(item.token); });
}

orx_test::Gate releaseAnswered;

// Replies to the item named "answered" and then, like every other item, is held until released.
void AnswerThenHold(queueItem_t& item)
{
    if (std::string(item.token) == "answered") ReplyFor(item, " OK scanned\n");
    scans.Notify([&] { scanned.push_back(item.token); });
    releaseAnswered.Wait();
}

size_t ScannedCount()
{
    return scans.Inspect([] { return scanned.size(); });
}

// A queued message file, and the queue with the test's scan; the threads are started by each
// test and stopped, with the queue emptied and the settings back, when it ends.
class ScanQueueTest : public testing::Test {
protected:
    void Prepare(int threads, ScanFunction scan)
    {
        mdxzaf_harness::WriteFile(path, "Subject: x\n\nbody\n");
        settings.MaxScanningThreads = threads;
        ASSERT_EQ(InitScanQueue(), 0);
        SetScanFunction(scan);
    }

    void TearDown() override
    {
        StopScanningThreads();
        CleanQueue();
        SetScanFunction(nullptr);
        settings = PluginSettings();
    }

    mdxzaf_harness::WorkFolder folder;
    const std::string path = folder.File("m");
};

TEST_F(ScanQueueTest, PausedItemsWaitUntilTheQueueResumesAndBusySlotsShowTheirItem)
{
    Prepare(3, RecordingScan);
    enqueuePause = true;
    StartScanningThreads();

    for (const char* token : {"a", "b", "c"}) EnqueueFile(token, path.c_str());
    EXPECT_EQ(ScannedCount(), 0u);
    ResumeQueue();  // no further request: the waiting threads take the items themselves
    ASSERT_TRUE(scans.WaitUntil([] { return scanned.size() == 3; }));
    // A thread marks itself idle after its scan has returned.
    ASSERT_TRUE(orx_test::PollUntil([] { return CountActiveThreads() == 0; }));

    EnqueueFile("hold", path.c_str());
    ASSERT_TRUE(scans.WaitUntil([] { return scanned.size() == 4; }));
    // Another thread woken for the item may still be busy until it finds the queue empty.
    EXPECT_TRUE(orx_test::PollUntil([] { return CountActiveThreads() == 1; }));
    {
        mdxzaf_test::CapturedOutput output;
        PrintThreadsStatus();
        const std::string text = output.Text();
        EXPECT_NE(text.find("busy pref=hold msg=" + path + " \n"), std::string::npos) << text;
        EXPECT_NE(text.find("* thread#2 exists ("), std::string::npos) << text;
    }
    release.Open();

    {
        mdxzaf_test::CapturedOutput output;
        EnqueueFile("toolongtoolongtoolong", path.c_str());
        EXPECT_EQ(output.Text(), "toolongtoolongtoolong FAILURE Sequence token longer than 19 characters\n");
    }
}

TEST_F(ScanQueueTest, AScanWhoseReplyIsOutIsNotTimedOut)
{
    Prepare(2, AnswerThenHold);
    scans.Notify([] { scanned.clear(); });
    mdxzaf_test::CapturedOutput output;
    StartScanningThreads();
    EnqueueFile("answered", path.c_str());
    EnqueueFile("stuck", path.c_str());
    ASSERT_TRUE(scans.WaitUntil([] { return scanned.size() == 2; }));

    std::vector<std::string> timedOut;
    ForEachTimedOutScan(2, Now() + 1000, 1, [&](threadPoolItem&, queueItem_t& item) { timedOut.push_back(item.token); });
    EXPECT_EQ(timedOut, std::vector<std::string>{"stuck"});
    EXPECT_EQ(output.Text(), "answered OK scanned\n");

    releaseAnswered.Open();
}

}  // namespace
