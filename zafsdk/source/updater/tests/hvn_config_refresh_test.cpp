// The refresh of the cloud client's files through the update event hub.
#include "zafsdk/source/updater/hvn_config_refresh.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "orx/objptr.h"
#include "orx_test/capturing_tracer.h"
#include "orx_test/service_table_double.h"
#include "recording_listener.h"
#include "zafsdk/source/updater/update_event_hub.h"
#include "zafsdk/source/updater/updater_environment.h"

namespace {

using namespace zafsdk;
using updater_test::RecordingListener;

// These tests run UpdateHVNConfig against a locator double and check what reaches a listener
// behind the update event hub. The constructor registers only the tracer; each test then adds the
// environment and the hub it needs, so leaving one out is itself the case under test. The listener
// writes its notifications to the shared journal, which shows their order, and keeps the received
// entries, from which FileNames takes the names.
class HvnConfigRefreshTest : public testing::Test {
protected:
    HvnConfigRefreshTest()
    {
        const orx::iid_t tracer_iid = orx::ITracer::service_id;
        locator.RegisterService(1, &tracer_iid, &tracer_iid + 1, &tracer);
        listener.journal = &journal;
    }

    void AddEnvironment()
    {
        orx::objptr_t<orx::IUpdaterEnvironment> environment;
        *environment.Ref() = UpdaterEnvironment::Create(&locator, "/opt/bases");
        const orx::iid_t iid = orx::IUpdaterEnvironment::interface_id;
        locator.RegisterService(kUpdaterEnvironmentClassId, &iid, &iid + 1, environment.get());
    }

    void AddHub(bool with_listener)
    {
        orx::objptr_t<IUpdateEventListener> hub;
        *hub.Ref() = static_cast<IUpdateEventListener*>(UpdateEventHub::Create());
        const orx::iid_t iids[] = {IUpdateEventListener::interface_id, IUpdateEventSource::interface_id};
        locator.RegisterService(kUpdateEventHubClassId, iids, iids + 2, hub.get());
        if (with_listener) {
            orx::objptr_t<IUpdateEventSource> source;
            // Subscribing goes through a second interface of the same hub object, so the hub is
            // asked for it first.
            hub->QueryInterface(IUpdateEventSource::interface_id, reinterpret_cast<void**>(source.Ref()));
            source->Subscribe(&listener);
        }
    }

    std::vector<std::u16string> FileNames() const
    {
        std::vector<std::u16string> names;
        for (const auto& file : listener.files())
            names.push_back(file.name);
        return names;
    }

    orx_test::CapturingTracer tracer;
    std::vector<std::string> journal;
    RecordingListener listener;
    // Declared last and so destroyed first, while the tracer and the listener registered through
    // it still exist.
    orx_test::ServiceTableDouble locator;
};

TEST_F(HvnConfigRefreshTest, FiveFilesOfKindOneThenTheComponent)
{
    AddEnvironment();
    AddHub(true);
    EXPECT_EQ(UpdateHVNConfig(&locator), orx::sOk);
    // Only the first and fourth names depend on the environment: with it hvn_client2.xms becomes
    // kc_zafsdk6.xms and hvn_helper.xms becomes kh_zafsdk6.xms.
    EXPECT_EQ(FileNames(), (std::vector<std::u16string>{u"kc_zafsdk6.xms", u"hvn_client2.xml",
                                                       u"hvncliwin32keys.dat", u"kh_zafsdk6.xms",
                                                       u"hvn_helper.xml"}));
    for (const auto& file : listener.files()) {
        EXPECT_EQ(file.kind, 1u);
        EXPECT_TRUE(file.second_text.empty() && file.third_text.empty() && file.fourth_text.empty());
        // The OR of the three values is zero only if each of them is zero.
        EXPECT_EQ(file.values[0] | file.values[1] | file.values[2], 0u);
    }
    // One notification carries all five files, and the component is announced only after it.
    EXPECT_EQ(journal, (std::vector<std::string>{"listener: files", "listener: component HVN"}));
    EXPECT_EQ(tracer.lines().front().text, "hvnclnt\tUpdateHVNConfig is called");
    EXPECT_EQ(tracer.lines().front().level, orx::kTraceInfo);
}

TEST_F(HvnConfigRefreshTest, WithoutTheEnvironmentEveryFileKeepsItsFixedName)
{
    AddHub(true);
    EXPECT_EQ(UpdateHVNConfig(&locator), orx::sOk);
    EXPECT_EQ(FileNames(), (std::vector<std::u16string>{u"hvn_client2.xms", u"hvn_client2.xml",
                                                       u"hvncliwin32keys.dat", u"hvn_helper.xms",
                                                       u"hvn_helper.xml"}));
}

TEST_F(HvnConfigRefreshTest, ARefusingListenerStopsTheRefresh)
{
    AddEnvironment();
    AddHub(true);
    listener.files_result = orx::eAccessDenied;
    EXPECT_EQ(UpdateHVNConfig(&locator), orx::eAccessDenied);
    // The listener's result comes back to the caller unchanged, and the component is not announced
    // after a refusal.
    EXPECT_EQ(journal, std::vector<std::string>{"listener: files"});
    EXPECT_EQ(tracer.lines().back().text, "hvnclnt\tUpdateHVNConfig failed!!!");
    EXPECT_EQ(tracer.lines().back().level, orx::kTraceError);
}

TEST_F(HvnConfigRefreshTest, NobodyListeningIsSuccess)
{
    // The hub is registered but has no subscriber, which differs from having no hub: this
    // succeeds, the next test fails.
    AddHub(false);
    EXPECT_EQ(UpdateHVNConfig(&locator), orx::sOk);
}

TEST_F(HvnConfigRefreshTest, WithoutTheHubTheRefreshFails)
{
    EXPECT_EQ(UpdateHVNConfig(&locator), orx::eUnspecifiedError);
    // The tracer is registered even here, so both the opening line and the error line arrive; this
    // error is traced at info level, unlike the refusal above.
    ASSERT_EQ(tracer.lines().size(), 2u);
    EXPECT_EQ(tracer.lines()[1].text, "hvnclnt\tError in UpdateHVNConfig");
    EXPECT_EQ(tracer.lines()[1].level, orx::kTraceInfo);
}

}  // namespace
