/*
 * Runs the thread that rereads the trace configuration at a fixed period, applies it to the trace
 * manager and then tells a listener. Tests edit the file while the thread runs, wait until the
 * listener's records show the effect, stop the thread and then read the log or the captured
 * standard error. Stop sets an event that ends the timed wait between ticks, and destruction also
 * ends a running thread. A configuration that cannot be read or applied is reported and tried
 * again at the next tick, while a throwing listener or a failing wait ends the thread.
 */
#include "oem/helpers/reconfigurator.h"

#include <errno.h>
#include <stdio.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "oem/helpers/qd_sdk/trace_error_report.h"
#include "oem/helpers/qd_sdk/trace_mgr.h"
#include "oem/helpers/qd_sdk/trace_settings.h"
#include "orx/exception.h"
#include "orx_test/gate.h"
#include "orx_test/pthread_failures.h"
#include "trace_test_support.h"

namespace {

using qd_sdk::Reconfigurator;
using qd_sdk::TraceSettings;
using sdk_test::CountOf;
using sdk_test::ReadWholeFile;

namespace fs = std::filesystem;

// A tenth of a second, so that the ticks of a test come quickly.
constexpr std::int64_t kShortPeriod = 1'000'000;

TEST(ReconfiguratorTest, PeriodIsFiveSecondsInHundredNanosecondUnits)
{
    // 50,000,000 units of 100 ns are 5 s. Dividing by 10,000 gives milliseconds, 5,000.
    EXPECT_EQ(qd_sdk::ReconfiguratorPeriod, 50'000'000);
    EXPECT_EQ(qd_sdk::ReconfiguratorPeriod / 10'000, 5'000);
}

// Collects the settings of each tick that got as far as the listener. Calls arrive on the
// reconfigurator's thread while the test reads from its own, so access to the records goes through
// `progress`.
class RecordingListener final : public qd_sdk::TraceSettingsListener {
public:
    void OnTraceSettingsChanged(const TraceSettings& settings) override
    {
        progress.Notify([&] { records.push_back(settings); });
        // Runs after the record is stored and outside Notify, so a hook that throws or calls Stop
        // still leaves its call counted.
        if (on_call)
            on_call();
    }

    std::size_t count() const
    {
        return progress.Inspect([this] { return records.size(); });
    }
    // Needs at least one record, because back() on an empty vector is undefined.
    TraceSettings last() const
    {
        return progress.Inspect([this] { return records.back(); });
    }
    // True once `done` holds for the records received so far.
    template <class Done>
    bool WaitUntil(Done done)
    {
        // `done` may be given an empty vector, so it must test for that before using back(),
        // unless an earlier wait has already seen a record.
        return progress.WaitUntil([&] { return done(records); });
    }

    orx_test::Progress progress;
    std::vector<TraceSettings> records;
    // Read by the thread without a lock, so it has to be set before Start.
    std::function<void()> on_call;
};

class ReconfiguratorRunTest : public sdk_test::TraceManagerTest {
protected:
    void SetUp() override
    {
        // The base set-up comes first; the log folder is then made inside the test's own folder.
        TraceManagerTest::SetUp();
        fs::create_directory(logs_);
    }

    // The configuration file with `level` and `extra` keys, replaced as a whole so that a tick
    // never reads half of it.
    void WriteConfiguration(const std::string& level, const std::string& extra = "",
                            const std::string& size_limit = "0")
    {
        const std::string text = "<LOGGING><Dir>" + logs_ + "</Dir><Level>" + level +
                                 "</Level><SizeLimit>" + size_limit +
                                 "</SizeLimit><CleanOld>no</CleanOld>"
                                 "<WriteToSyslog>no</WriteToSyslog>" + extra + "</LOGGING>";
        sdk_test::WriteFile(file_ + ".new", text);
        // A failed assertion returns from this helper only; the calling test goes on.
        ASSERT_EQ(::rename((file_ + ".new").c_str(), file_.c_str()), 0);
    }
    // Reads the configuration and applies it, as the engine does before it starts the thread.
    void ApplyConfiguration()
    {
        TraceSettings settings;
        ASSERT_TRUE(qd_sdk::LoadTraceConfiguration(settings, locator(), file_));
        mgr_->ApplySettings(settings);
    }
    std::string Log() const
    {
        // The log's name holds the process id, so it can only be built at run time.
        return ReadWholeFile(logs_ + "/zaf_" + std::to_string(::getpid()) + ".log");
    }

    // folder_ is a member of the base class, so it is ready before these two are initialised.
    const std::string file_ = folder_.File("zaflog.conf");
    const std::string logs_ = folder_.File("logs");
    RecordingListener listener_;
};

TEST_F(ReconfiguratorRunTest, StopRightAfterStartEndsWithoutATick)
{
    WriteConfiguration("dbg");
    ApplyConfiguration();
    {
        // No period is given, so the default of five seconds applies and the stop comes long
        // before a first tick.
        Reconfigurator reconfigurator(locator(), *mgr_, listener_);
        reconfigurator.Start(file_);
        reconfigurator.Stop();
        // A repeated stop must do no harm, and neither must the destructor that follows it.
        reconfigurator.Stop();
    }
    EXPECT_EQ(listener_.count(), 0u);
    const std::string log = Log();
    const std::size_t started = log.find("\tDBG\tZAFSDK\t");
    ASSERT_NE(started, std::string::npos) << log;
    // The started line and the finished line are the only debug lines of the SDK; a second stop
    // adds none.
    EXPECT_EQ(CountOf(log, "\tDBG\tZAFSDK\t"), 2u) << log;
    EXPECT_EQ(CountOf(log, "\tReconfigurator thread started\n"), 1u) << log;
    EXPECT_EQ(CountOf(log, "\tReconfigurator thread finished\n"), 1u) << log;
    EXPECT_LT(log.find("thread started"), log.find("thread finished"));
}

TEST_F(ReconfiguratorRunTest, AnEditedLevelIsAppliedAtTheNextTick)
{
    WriteConfiguration("inf");
    ApplyConfiguration();
    Reconfigurator reconfigurator(locator(), *mgr_, listener_, kShortPeriod);
    reconfigurator.Start(file_);
    WriteConfiguration("dbg");
    ASSERT_TRUE(listener_.WaitUntil(
        [](const std::vector<TraceSettings>& records) {
            // Looks at the latest record and not at the first, because a tick may still have read
            // the old file before the edit.
            return !records.empty() && records.back().level == 800;
        }));
    reconfigurator.Stop();
    EXPECT_EQ(TracerLevel(), 800u);
    const std::string log = Log();
    // There are two of these lines however many ticks ran, so a tick that finds the level
    // unchanged adds none.
    EXPECT_EQ(CountOf(log, "\tALW\tZAFSDK\t"), 2u) << log;
    EXPECT_NE(log.find("Trace level is now 'DBG'"), std::string::npos) << log;
    EXPECT_EQ(listener_.last().destination, qd_sdk::kTraceToFile);
}

TEST_F(ReconfiguratorRunTest, AnInvalidFileIsReportedAtEveryTickAndTheThreadGoesOn)
{
    WriteConfiguration("inf");
    ApplyConfiguration();
    // The log is already open from the valid file, so the errors caused by this one have somewhere
    // to go.
    WriteConfiguration("inf", "<SaveMIMEs><Enable>maybe</Enable></SaveMIMEs>");
    {
        Reconfigurator reconfigurator(locator(), *mgr_, listener_, kShortPeriod);
        reconfigurator.Start(file_);
        // The listener is called after a failed reading too, which is what lets the test count
        // failing ticks.
        ASSERT_TRUE(listener_.WaitUntil(
            [](const std::vector<TraceSettings>& records) { return records.size() >= 3; }));
    }
    const std::string log = Log();
    const std::string error = "\tERR\tZAFSDK\t";
    const std::string reloading = "Error reloading '" + file_ + "': ";
    // More ticks may run before the destructor stops the thread, so only a lower bound is known.
    // The equal counts below show that each failure gives one error line, which holds both the
    // reloading text and the cause.
    EXPECT_GE(CountOf(log, reloading), 3u) << log;
    EXPECT_EQ(CountOf(log, reloading), CountOf(log, error)) << log;
    EXPECT_EQ(CountOf(log, reloading), CountOf(log, "Error in configuration file '" + file_ + "': "))
        << log;
    EXPECT_EQ(log.find("Error in reconfigurator thread"), std::string::npos) << log;
    // The record read up to the failure is applied: tracing to the file goes on.
    EXPECT_EQ(listener_.last().destination, qd_sdk::kTraceToFile);
    EXPECT_EQ(listener_.last().level, 700);
}

// A size limit refused before the destination is read leaves tracing off, so the failure goes to
// standard error: once while it lasts (the engine's start-up reported it already), and again
// when it comes back after a good reading. A failing reading while the log still runs is logged.
TEST_F(ReconfiguratorRunTest, ARefusedSizeLimitIsReportedOnStandardErrorWhileTracingIsOff)
{
    // Shared between the start-up reading below and the thread, so that the thread knows this
    // failure has already been reported.
    qd_sdk::TraceErrorReport report;
    WriteConfiguration("inf", "", "-5");
    TraceSettings read;
    try {
        qd_sdk::LoadTraceConfiguration(read, locator(), file_);
        FAIL() << "a size limit of -5 was read";
    } catch (const std::exception&) {
        testing::internal::CaptureStderr();
        // Must run inside the handler, because it reports the exception being handled. Capturing
        // starts just before it, so this line is the first one captured.
        report.ReportCurrentException(Tracer().get(), "Error loading '" + file_ + "': ");
    }
    // The reading stopped before it reached the destination, so the record still says that nothing
    // is traced.
    ASSERT_EQ(read.destination, qd_sdk::kTraceToNone);
    // Waits for `count` ticks beyond those already recorded, so earlier ticks cannot satisfy it.
    const auto ticks_after = [this](std::size_t count) {
        const std::size_t wanted = listener_.count() + count;
        return listener_.WaitUntil(
            [wanted](const std::vector<TraceSettings>& records) { return records.size() >= wanted; });
    };
    {
        Reconfigurator reconfigurator(locator(), *mgr_, listener_, kShortPeriod, &report);
        reconfigurator.Start(file_);
        // Three more failing ticks, which must add nothing to standard error.
        ASSERT_TRUE(ticks_after(3));
        // A good reading ends the first run of failures, so the next refusal counts as new.
        WriteConfiguration("inf");
        ASSERT_TRUE(listener_.WaitUntil([](const std::vector<TraceSettings>& records) {
            return records.back().destination == qd_sdk::kTraceToFile;
        }));
        WriteConfiguration("inf", "", "-5");
        ASSERT_TRUE(listener_.WaitUntil([](const std::vector<TraceSettings>& records) {
            return records.back().destination == qd_sdk::kTraceToNone;
        }));
        // The first refused reading went to the log and switched tracing off. These ticks give the
        // next one time to reach standard error and the later ones time to stay silent.
        ASSERT_TRUE(ticks_after(3));
    }
    const std::vector<std::string> lines = sdk_test::Lines(testing::internal::GetCapturedStderr());
    // Ends before the column number, which the test leaves open.
    const std::string failure = "CheckFailedException - Error in configuration file '" + file_ +
                                "': Invalid node value at node 'SizeLimit', row 1, column ";
    // One line from the start-up and one from the second run of failures, although at least six
    // failing ticks ran.
    ASSERT_EQ(lines.size(), 2u) << testing::PrintToString(lines);
    EXPECT_EQ(lines[0].rfind("ZAF SDK: Error loading '" + file_ + "': " + failure, 0), 0u) << lines[0];
    EXPECT_EQ(lines[1].rfind("ZAF SDK: Error reloading '" + file_ + "': " + failure, 0), 0u) << lines[1];
    // The first reading of the refused limit found the log running.
    const std::string log = Log();
    EXPECT_EQ(CountOf(log, "\tError reloading '" + file_ + "': " + failure), 1u) << log;
}

// Tracing turned on, while the filter runs, into a folder where the log file cannot be made (a
// folder in its place, which stops root too): the failure goes to standard error once, the thread
// goes on, and the tick after the repair starts the log.
TEST_F(ReconfiguratorRunTest, ALogFileThatCannotBeMadeIsReportedOnceAndTriedAgain)
{
    qd_sdk::TraceErrorReport report;
    const std::string log_file = logs_ + "/zaf_" + std::to_string(::getpid()) + ".log";
    fs::create_directory(log_file);
    WriteConfiguration("inf");
    // Taken before the thread exists, so the difference counts the waits made from here on.
    const int waits = orx_test::PthreadCallCount(orx_test::PthreadCall::CondTimedwait);
    testing::internal::CaptureStderr();
    {
        Reconfigurator reconfigurator(locator(), *mgr_, listener_, kShortPeriod, &report);
        reconfigurator.Start(file_);
        // Each wait after the first follows a tick.
        EXPECT_TRUE(orx_test::PollUntil([waits] {
            // The fourth wait begins after the third tick: wait, tick, wait, tick, wait, tick,
            // wait. So at least three attempts to make the log file have failed by then.
            return orx_test::PthreadCallCount(orx_test::PthreadCall::CondTimedwait) >= waits + 4;
        }));
        // Applying the settings fails before the listener is told. That is why the test counts
        // waits here and not records.
        EXPECT_EQ(listener_.count(), 0u);
        EXPECT_FALSE(TracerHasSink());
        // With the folder gone the name is free, and the next tick can make the file without a
        // restart.
        fs::remove(log_file);
        EXPECT_TRUE(listener_.WaitUntil([](const std::vector<TraceSettings>& records) {
            return !records.empty() && records.back().destination == qd_sdk::kTraceToFile;
        }));
    }
    const std::vector<std::string> lines = sdk_test::Lines(testing::internal::GetCapturedStderr());
    // Three or more failing ticks gave a single line, since the failure did not change between
    // them.
    ASSERT_EQ(lines.size(), 1u) << testing::PrintToString(lines);
    EXPECT_EQ(lines[0].rfind("ZAF SDK: Error reloading '" + file_ +
                                 "': CheckResultFailedException - Cannot create the log file '" +
                                 log_file + "': ",
                             0),
              0u)
        << lines[0];
    const std::string log = Log();
    EXPECT_NE(log.find("Trace level is now 'INF'"), std::string::npos) << log;
    EXPECT_EQ(log.find("Error in reconfigurator thread"), std::string::npos) << log;
}

TEST_F(ReconfiguratorRunTest, ADeletedFileAppliesTheDefaults)
{
    WriteConfiguration("inf");
    ApplyConfiguration();
    Reconfigurator reconfigurator(locator(), *mgr_, listener_, kShortPeriod);
    reconfigurator.Start(file_);
    // Makes sure that one tick has read the file before it goes, and that back() in the next wait
    // has a record to return.
    ASSERT_TRUE(listener_.WaitUntil(
        [](const std::vector<TraceSettings>& records) { return !records.empty(); }));
    ASSERT_EQ(::remove(file_.c_str()), 0);
    ASSERT_TRUE(listener_.WaitUntil([](const std::vector<TraceSettings>& records) {
        return records.back().destination == qd_sdk::kTraceToNone;
    }));
    reconfigurator.Stop();
    const TraceSettings last = listener_.last();
    // A missing file is not an error: the settings fall back to level 1000, no folder and no
    // destination, and the tracer loses its sink.
    EXPECT_EQ(last.level, 1000);
    EXPECT_TRUE(last.log_directory.empty());
    EXPECT_FALSE(TracerHasSink());
}

TEST_F(ReconfiguratorRunTest, AFailingListenerEndsTheThread)
{
    WriteConfiguration("dbg");
    ApplyConfiguration();
    listener_.on_call = [] { throw std::runtime_error("listener refused"); };
    Reconfigurator reconfigurator(locator(), *mgr_, listener_, kShortPeriod);
    reconfigurator.Start(file_);
    ASSERT_TRUE(listener_.WaitUntil(
        [](const std::vector<TraceSettings>& records) { return !records.empty(); }));
    // The thread may already have ended by itself; stopping it must still work and not throw.
    reconfigurator.Stop();
    // The period is short, so a thread that had survived the exception could have added more
    // records.
    EXPECT_EQ(listener_.count(), 1u);
    const std::string log = Log();
    EXPECT_NE(log.find("\tERR\tZAFSDK\t"), std::string::npos) << log;
    EXPECT_NE(log.find("Error in reconfigurator thread: listener refused"), std::string::npos)
        << log;
    // The finished line is written on the failing way out as well, after the error.
    EXPECT_LT(log.find("listener refused"), log.find("Reconfigurator thread finished"));
}

TEST_F(ReconfiguratorRunTest, AFailingWaitEndsTheThread)
{
    WriteConfiguration("dbg");
    ApplyConfiguration();
    // Compared with the later count to tell when the thread has made its wait.
    const int waits = orx_test::PthreadCallCount(orx_test::PthreadCall::CondTimedwait);
    orx_test::FailPthreadCall(orx_test::PthreadCall::CondTimedwait, EINVAL);
    {
        Reconfigurator reconfigurator(locator(), *mgr_, listener_, kShortPeriod);
        reconfigurator.Start(file_);
        // The thread's wait is the one failed call; a stop before it would spare the wait.
        const auto limit = std::chrono::steady_clock::now() + orx_test::kGenerousWait;
        // The time limit keeps the test from hanging if the thread never waits.
        while (orx_test::PthreadCallCount(orx_test::PthreadCall::CondTimedwait) == waits &&
               std::chrono::steady_clock::now() < limit)
            std::this_thread::yield();
    }
    // Clears the injected failure, so one that was not used up cannot reach a later test.
    orx_test::FailPthreadCall(orx_test::PthreadCall::CondTimedwait, 0, 0);
    EXPECT_EQ(listener_.count(), 0u);
    const std::string log = Log();
    EXPECT_EQ(CountOf(log, "Error in reconfigurator thread: CheckResultFailedException"), 1u)
        << log;
    EXPECT_LT(log.find("Error in reconfigurator thread"), log.find("thread finished")) << log;
}

TEST_F(ReconfiguratorRunTest, AStopFromInsideTheListenerDoesNotWaitForItself)
{
    WriteConfiguration("dbg");
    ApplyConfiguration();
    // Held by pointer so that the test decides when it is destroyed, which has to be after the
    // listener's own call to Stop.
    auto reconfigurator =
        std::make_unique<Reconfigurator>(locator(), *mgr_, listener_, kShortPeriod);
    orx_test::Gate stopped;
    listener_.on_call = [&] {
        // This runs on the reconfigurator's thread, and a thread that joined itself would never
        // finish. Stop may therefore only ask for the end here and leave the join to another
        // thread.
        reconfigurator->Stop();
        stopped.Open();
    };
    reconfigurator->Start(file_);
    ASSERT_TRUE(stopped.Wait());
    // Destruction from the test's thread does the join, so the finished line is in the log when it
    // is read below.
    reconfigurator.reset();
    // The stop asked for during the first tick prevents a second one.
    EXPECT_EQ(listener_.count(), 1u);
    EXPECT_EQ(CountOf(Log(), "Reconfigurator thread finished"), 1u);
}

TEST_F(ReconfiguratorRunTest, FailuresOfTheThreadPrimitives)
{
    {
        // Never started: the destruction returns at once.
        Reconfigurator idle(locator(), *mgr_, listener_);
    }
    // The constructor sets up the stop event, so a condition variable that cannot be made has to
    // surface there. ENOMEM becomes eOutOfMemory.
    orx_test::FailPthreadCall(orx_test::PthreadCall::CondInit, ENOMEM);
    try {
        Reconfigurator reconfigurator(locator(), *mgr_, listener_);
        ADD_FAILURE() << "made without its stop event";
    } catch (const orx::CheckResultFailedException& e) {
        EXPECT_EQ(e.GetResult(), orx::eOutOfMemory);
    }

    // Stays without a thread until the end of the test, so its destructor must also cope with a
    // failed Start.
    Reconfigurator reconfigurator(locator(), *mgr_, listener_, kShortPeriod);
    orx_test::FailNextPthreadCreate(EAGAIN);
    try {
        reconfigurator.Start(file_);
        ADD_FAILURE() << "started without a thread";
    } catch (const orx::CheckResultFailedException& e) {
        EXPECT_EQ(e.GetResult(), orx::eInsufficientResources);
    }
    EXPECT_EQ(listener_.count(), 0u);

    // A wake-up that fails is reported; the thread still sees the flag after its wait, and the
    // destructor joins it, also when its own wake-up fails.
    WriteConfiguration("dbg");
    ApplyConfiguration();
    {
        Reconfigurator running(locator(), *mgr_, listener_, kShortPeriod);
        running.Start(file_);
        // Injected after Start, so it is the wake-up from Stop that fails. The event is set all
        // the same, and the short period bounds how long the thread sleeps before it notices.
        orx_test::FailPthreadCall(orx_test::PthreadCall::CondBroadcast, EINVAL);
        try {
            running.Stop();
            ADD_FAILURE() << "a failed wake-up was not reported";
        } catch (const orx::CheckResultFailedException& e) {
            EXPECT_EQ(e.GetResult(), orx::eInvalidArg);
        }
    }
    EXPECT_EQ(CountOf(Log(), "Reconfigurator thread finished"), 1u);
    {
        Reconfigurator running(locator(), *mgr_, listener_, kShortPeriod);
        running.Start(file_);
        // This time nobody calls Stop, so the destructor meets the failure. It cannot let an
        // exception out and writes an error line instead.
        orx_test::FailPthreadCall(orx_test::PthreadCall::CondBroadcast, EINVAL);
    }
    const std::string log = Log();
    // The log goes on across both runs, so the count includes the finished line of the first.
    EXPECT_EQ(CountOf(log, "Reconfigurator thread finished"), 2u) << log;
    // Only the destructor's failure is logged; the earlier one was thrown to the caller of Stop.
    EXPECT_EQ(CountOf(log, "Error stopping reconfigurator thread: "), 1u) << log;
}

}  // namespace
