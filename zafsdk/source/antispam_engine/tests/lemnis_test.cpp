/*
 * Each test sets up the scripted plugin, runs the engine through creation, reload or tear-down,
 * and then checks two records: the calls counted in probe and the lines in the engine's trace. The
 * order within a test matters, because a scripted result affects only the steps that come after it
 * is set. Clearing the trace records likewise narrows the text checks to the later steps.
 */
#include "zafsdk/source/antispam_engine/lemnis.h"

#include "binding_fixture.h"
#include "orx_test/stack_object.h"

namespace antispam_test {
namespace {

// What the cloud reputation engine registers under the transport factory's service id.
using TransportFactoryDouble =
    orx_test::StackObject<orx::IObject, zafsdk::kTcpTransportFactoryService>;

class LemnisTest : public BindingTest {
protected:
    void SetUp() override
    {
        BindingTest::SetUp();
        WriteDatabase({"version 1 0 0 lemnis"});
    }

    // The next reload, with the same rules compiled again.
    bool Reload()
    {
        WriteRules({"version 1 0 1 reloaded"});
        return engine->ReloadAfterUpdate();
    }

    // Takes probe.mutex itself. That mutex is not recursive, so a test must not call this while it
    // holds the lock.
    std::size_t Starts() const
    {
        std::lock_guard<std::mutex> lock(probe.mutex);
        return probe.lemnis_starts.size();
    }
};

TEST_F(LemnisTest, WithTheFlagOffNoPluginIsEverCreatedAndReloadsTraceNothingOfIt)
{
    Create(false);
    records.clear();
    ASSERT_TRUE(Reload());
    // The engine is torn down before the checks so that they cover shut-down as well as the
    // reload; the trace of the creation was cleared above.
    engine.reset();
    EXPECT_EQ(Trace().find("Lemnis"), std::string::npos);
    EXPECT_EQ(Starts(), 0u);
    EXPECT_EQ(probe.lemnis_stops, 0);
    EXPECT_TRUE(probe.lemnis_log_levels.empty());
}

TEST_F(LemnisTest, TheFirstLoadCreatesAndStartsThePluginWithoutAskingForARestart)
{
    Create();
    EXPECT_EQ(Starts(), 1u);
    EXPECT_EQ(probe.lemnis_restart_questions, 0);
    EXPECT_EQ(probe.lemnis_log_levels, std::vector<std::uint32_t>{7});
    EXPECT_TRUE(TracedAt(orx::kTraceDebug, "Lemnis: starting..."));
    EXPECT_TRUE(TracedAt(orx::kTraceDebug, "Lemnis: started"));
    const zaf_standin::CapturedLemnisStart& start = probe.lemnis_starts[0];
    EXPECT_EQ(start.database, Utf16(work + "/db.fs"));
    EXPECT_EQ(start.service, Utf16(work + "/service"));
    EXPECT_EQ(start.plugins, Utf16(work + "/plugins"));
}

TEST_F(LemnisTest, WithoutTheCloudEngineTheTransportHoldsTwoNullPointers)
{
    Create();
    EXPECT_TRUE(
        TracedAt(orx::kTraceWarning,
                 "Lemnis constructor: can't get tp::CLSID_TcpTransportFactory, use default"));
    // Fatal on a mismatch, because the lines below index element 0, which does not exist without a
    // start.
    ASSERT_EQ(Starts(), 1u);
    EXPECT_EQ(probe.lemnis_starts[0].reserved, nullptr);
    EXPECT_EQ(probe.lemnis_starts[0].tcp_transport_factory, nullptr);
    // A copy, so that begin() and end() below belong to the same container.
    const auto requests = locator.requests();
    EXPECT_NE(std::find(requests.begin(), requests.end(),
                        std::pair<orx::iid_t, orx::clsid_t>{0x89AAB616, 0x6F7B3CCA}),
              requests.end());
}

TEST_F(LemnisTest, TheCloudEnginesTransportFactoryIsHandedToStart)
{
    TransportFactoryDouble factory;
    // Must come before Create, since the plugin's constructor is what looks the service up.
    locator.Provide(zafsdk::kTcpTransportFactoryService, &factory);
    Create();
    EXPECT_TRUE(TracedAt(orx::kTraceWarning,
                         "Lemnis constructor: successfully got tp::CLSID_TcpTransportFactory"));
    ASSERT_EQ(Starts(), 1u);
    EXPECT_EQ(probe.lemnis_starts[0].tcp_transport_factory, static_cast<orx::IObject*>(&factory));
    EXPECT_EQ(probe.lemnis_starts[0].reserved, nullptr);
    // The engine goes first, while the factory on this stack is still alive; a count of 0 then
    // shows that every reference taken was given back.
    engine.reset();
    EXPECT_EQ(factory.refs(), 0u);
}

TEST_F(LemnisTest, APluginThatNeedsNoRestartKeepsRunningAcrossAReload)
{
    Create();
    ASSERT_TRUE(Reload());
    EXPECT_EQ(probe.lemnis_restart_questions, 1);
    EXPECT_EQ(Starts(), 1u);
    EXPECT_EQ(probe.lemnis_stops, 0);
    EXPECT_TRUE(TracedAt(orx::kTraceDebug, "Lemnis: restart is NOT needed"));
}

TEST_F(LemnisTest, APluginThatNeedsARestartIsStoppedReleasedAndStartedAgain)
{
    Create();
    // Set after Create, so the first start is unaffected and only the reload gets this answer.
    probe.lemnis_script.restart_needed = 1;
    ASSERT_TRUE(Reload());
    EXPECT_TRUE(TracedAt(orx::kTraceDebug, "Lemnis: restart IS needed"));
    EXPECT_EQ(probe.lemnis_stops, 1);
    // One start from Create and one from the reload.
    EXPECT_EQ(Starts(), 2u);
    EXPECT_EQ(probe.lemnis_log_levels.size(), 2u);
    // Locked only after the last call of Starts(), which takes the same mutex.
    std::lock_guard<std::mutex> lock(probe.mutex);
    // A stopped instance still held beside the new one would make this 2.
    EXPECT_EQ(probe.live_lemnis, 1);
}

TEST_F(LemnisTest, AStartFailureIsTracedAndTheNextReloadAsksAgain)
{
    probe.lemnis_script.start_result = orx::eNotImplemented;
    Create();
    // The code and the tail are searched for separately, so the description between the
    // parentheses is not pinned.
    EXPECT_NE(Trace().find("Lemnis is failed to start: 0x80000043 ("), std::string::npos);
    EXPECT_NE(Trace().find("), second instance is possible"), std::string::npos);
    EXPECT_FALSE(Traced("Lemnis: started"));
    ASSERT_TRUE(Reload());
    EXPECT_EQ(probe.lemnis_restart_questions, 1);
}

TEST_F(LemnisTest, AFailingRestartQuestionIsTracedAndLeavesThePluginAsItIs)
{
    Create();
    probe.lemnis_script.restart_result = orx::eUnexpected;
    ASSERT_TRUE(Reload());
    EXPECT_NE(Trace().find("Lemnis is failed to restart: 0x80000040 ("), std::string::npos);
    // A question that fails counts as a no: the running instance stays and the start count remains
    // 1.
    EXPECT_TRUE(TracedAt(orx::kTraceDebug, "Lemnis: restart is NOT needed"));
    EXPECT_EQ(Starts(), 1u);
}

TEST_F(LemnisTest, ShutDownStopsThePluginAndAStopFailureIsOnlyTraced)
{
    for (const orx::result_t stop_result : {orx::sOk, orx::eUnexpected}) {
        Create();
        probe.lemnis_script.stop_result = stop_result;
        records.clear();
        engine.reset();
        EXPECT_EQ(probe.lemnis_stops, 1) << stop_result;
        EXPECT_TRUE(TracedAt(orx::kTraceDebug, "Lemnis: stopping..."));
        if (stop_result == orx::sOk)
            EXPECT_TRUE(TracedAt(orx::kTraceDebug, "Lemnis: stopped."));
        else
            EXPECT_NE(Trace().find("Lemnis: error stopping: 0x80000040 ("), std::string::npos);
        // The counters start from zero for the second pass; without this, its single stop would be
        // counted as 2.
        probe.Reset();
    }
}

}  // namespace
}  // namespace antispam_test
