// The task callback, the update event hub and the fixed-answer service.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "orx/exception.h"
#include "orx/objptr.h"
#include "orx_test/capturing_tracer.h"
#include "orx_test/counting_allocator.h"
#include "orx_test/scriptable_locator.h"
#include "recording_listener.h"
#include "zafsdk/source/updater/database_updater.h"
#include "zafsdk/source/updater/fixed_answer_service.h"
#include "zafsdk/source/updater/update_event_hub.h"

namespace {

using namespace zafsdk;
using updater_test::RecordingListener;

// Both services that DatabaseUpdater::Create looks up are provided here, so a test can take one
// away or read the trace. They are declared before the locator because members die in reverse
// order, and the locator points at them.
class DatabaseUpdaterTest : public testing::Test {
protected:
    DatabaseUpdaterTest()
    {
        locator.Provide(orx::IAllocator::service_id, &allocator);
        locator.Provide(orx::ITracer::service_id, &tracer);
    }

    // The returned pointer takes over the reference that Create hands out: Ref() exposes the raw
    // slot, so nothing is added to the count. The concrete pointer is also kept in `created`,
    // since result() and release_date() are called on the class, not on IUpdateCallback.
    orx::objptr_t<IUpdateCallback> Make()
    {
        created = DatabaseUpdater::Create(&locator);
        orx::objptr_t<IUpdateCallback> callback;
        *callback.Ref() = created;
        return callback;
    }

    // The returned pointer owns the reference that the query added. When it is used as a
    // temporary, that reference goes at the end of the statement, so the callback in the test
    // stays the one lasting owner.
    template <class Visitor>
    orx::objptr_t<Visitor> Query(IUpdateCallback* callback)
    {
        orx::objptr_t<Visitor> visitor;
        EXPECT_EQ(callback->QueryInterface(Visitor::interface_id,
                                           reinterpret_cast<void**>(visitor.Ref())),
                  orx::sOk);
        return visitor;
    }

    orx_test::CountingAllocator allocator;
    orx_test::CapturingTracer tracer;
    orx_test::ScriptableLocator locator;
    // Owns nothing: valid only while the pointer from the latest Make() is alive.
    DatabaseUpdater* created = nullptr;
};

// The statuses are visited in order on one callback; `result` is what it holds after the last of
// them.
struct StatusCase {
    std::vector<std::int32_t> statuses;
    orx::result_t result;
};

TEST_F(DatabaseUpdaterTest, StatusesBecomeTheRecordedResult)
{
    // The empty row gives the result before any visit. Later statuses replace earlier ones, so
    // {-6, 0} ends as sOk. For {2, -1}, 2 stores sFalse and -1 stores nothing, so sFalse remains;
    // {-1} alone could not tell an ignored status from one mapped to eUnspecifiedError.
    const StatusCase cases[] = {
        {{}, orx::eUnspecifiedError},
        {{0}, orx::sOk},
        {{1}, orx::sFalse},
        {{2}, orx::sFalse},
        {{-3}, orx::eUnspecifiedError},
        {{0, -4}, orx::eUnspecifiedError},
        {{0, -5}, orx::eUnspecifiedError},
        {{0, -6}, orx::eBasesCorrupted},
        {{-1}, orx::eUnspecifiedError},  // unknown: the value before stays
        {{0, 7}, orx::sOk},
        {{2, -1}, orx::sFalse},
        {{-6, 0}, orx::sOk},
    };
    for (const StatusCase& c : cases) {
        // Both visitor interfaces have a VisitStatus, and the two must record alike. Each pass
        // makes a new callback because a recorded result would otherwise carry over.
        for (bool status_visitor_only : {false, true}) {
            const auto callback = Make();
            for (std::int32_t status : c.statuses) {
                const orx::result_t visited =
                    status_visitor_only
                        ? Query<IUpdateStatusVisitor>(callback.get())->VisitStatus(&status)
                        : Query<IUpdateVisitor>(callback.get())->VisitStatus(&status);
                // The visit succeeds even for a failing or unknown status; the outcome is found
                // only in result().
                EXPECT_EQ(visited, orx::sOk);
            }
            EXPECT_EQ(created->result(), c.result)
                << testing::PrintToString(c.statuses) << " status visitor " << status_visitor_only;
        }
    }
}

TEST_F(DatabaseUpdaterTest, AnswersItsInterfacesOnly)
{
    const auto callback = Make();
    for (orx::iid_t iid : {0u, 0x06DDFF04u, 0x1B705F80u, 0x997745FAu}) {
        void* out = nullptr;
        EXPECT_EQ(callback->QueryInterface(iid, &out), orx::sOk) << std::hex << iid;
        // Balances the reference added by the successful query; without it the object would
        // outlive `callback`.
        static_cast<orx::IObject*>(out)->Release();
    }
    // Starts out non-null, so the last check proves that a refused query clears the output.
    void* out = &allocator;
    EXPECT_EQ(callback->QueryInterface(0x12345678, &out), orx::eNoInterface);
    EXPECT_EQ(out, nullptr);
}

TEST_F(DatabaseUpdaterTest, RecordsTheReleaseDateWithADebugLine)
{
    const auto callback = Make();
    EXPECT_EQ(created->release_date(), 0);
    // Needs more than 32 bits, so a narrowing on the way to the field or to the trace text would
    // show.
    const std::int64_t date = 132000000000000000;
    EXPECT_EQ(Query<IUpdateVisitor>(callback.get())->VisitReleaseDate(&date), orx::sOk);
    EXPECT_EQ(created->release_date(), date);
    ASSERT_EQ(tracer.lines().size(), 1u);
    EXPECT_EQ(tracer.lines()[0].level, orx::kTraceDebug);
    EXPECT_EQ(tracer.lines()[0].text,
              "DatabaseUpdater: VisitReleaseDate: datetime is 132000000000000000");
}

TEST_F(DatabaseUpdaterTest, ADateWithoutTracerIsRefusedWithACheckFailureLine)
{
    const auto callback = Make();
    // Withdrawn after creation, so it is the lookup made inside the visit that fails. The date
    // stays 0, which shows that this check comes before the date is stored.
    locator.Fail(orx::ITracer::service_id, orx::eNotFound);
    const std::int64_t date = 5;
    EXPECT_EQ(Query<IUpdateVisitor>(callback.get())->VisitReleaseDate(&date), orx::eNotFound);
    EXPECT_EQ(created->release_date(), 0);
    ASSERT_EQ(tracer.lines().size(), 1u);
    EXPECT_EQ(tracer.lines()[0].level, orx::kTraceError);
    // The position, the checked expression and the result code are compared literally, so a change
    // to any of them in the traced text must be repeated here.
    EXPECT_EQ(tracer.lines()[0].text,
              "source/updater/database_updater:112(orx::GetInterface(GetServiceLocator(), "
              "tracer.Ref())),(ORX_SUCCEEDED(_result)) failed: result = 0x8000004c");
}

TEST_F(DatabaseUpdaterTest, CreationNeedsAllocatorAndTracer)
{
    // Each pass provides one of the two services and leaves out the other, and the exception must
    // name the one left out.
    for (orx::iid_t missing : {orx::IAllocator::service_id, orx::ITracer::service_id}) {
        orx_test::ScriptableLocator partial;
        if (missing != orx::IAllocator::service_id)
            partial.Provide(orx::IAllocator::service_id, &allocator);
        if (missing != orx::ITracer::service_id)
            partial.Provide(orx::ITracer::service_id, &tracer);
        try {
            DatabaseUpdater::Create(&partial);
            ADD_FAILURE() << "created without " << std::hex << missing;
        } catch (const orx::GetInterfaceException& error) {
            EXPECT_EQ(error.GetIid(), missing);
        }
        // A creation that throws must also give back whatever references it took on the locator.
        EXPECT_EQ(partial.refs(), 0u);
    }
}

TEST(FixedAnswerServiceTest, AlwaysTheSameThreeAnswers)
{
    orx_test::ScriptableLocator locator;
    orx::objptr_t<IFixedAnswerService> service;
    *service.Ref() = FixedAnswerService::Create(&locator);
    // The second round shows that no answer depends on an earlier call.
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(service->AnswerOk(), orx::sOk);
        EXPECT_EQ(service->AnswerNotMatched(), orx::eNotMatched);
        EXPECT_EQ(service->AnswerNotSupported(), orx::eNotSupported);
    }
    void* out = nullptr;
    // Asserted, because the next line releases through the pointer.
    ASSERT_EQ(service->QueryInterface(0x40AA486A, &out), orx::sOk);
    static_cast<orx::IObject*>(out)->Release();
    EXPECT_EQ(service->QueryInterface(0x12345678, &out), orx::eNoInterface);
    // The last reference must go before the count is read: destroying the service is what returns
    // its hold on the locator.
    service.reset();
    EXPECT_EQ(locator.refs(), 0u);
}

// The hub is one object used through two interfaces: `hub` sends notifications, `source` manages
// subscriptions. Both listeners write to one journal, which makes the order between them visible.
// The hub pointers are declared last and so are released first, while the listeners they refer to
// still exist.
class UpdateEventHubTest : public testing::Test {
protected:
    UpdateEventHubTest()
    {
        *hub.Ref() = static_cast<IUpdateEventListener*>(UpdateEventHub::Create());
        EXPECT_EQ(hub->QueryInterface(IUpdateEventSource::interface_id,
                                      reinterpret_cast<void**>(source.Ref())),
                  orx::sOk);
        for (RecordingListener* listener : {&first, &second})
            listener->journal = &journal;
    }

    // The list is empty on purpose: these tests look at who is called and at the answer, not at
    // the entries.
    orx::result_t Files()
    {
        orx::vector_t<UpdatedFileEntry> files;
        return hub->OnFilesUpdated(&files);
    }

    std::vector<std::string> journal;
    RecordingListener first{"first"};
    RecordingListener second{"second"};
    orx::objptr_t<IUpdateEventListener> hub;
    orx::objptr_t<IUpdateEventSource> source;
};

TEST_F(UpdateEventHubTest, NotifiesInSubscriptionOrderAndTwiceForATwiceSubscribedListener)
{
    ASSERT_EQ(source->Subscribe(&first), orx::sOk);
    ASSERT_EQ(source->Subscribe(&second), orx::sOk);
    ASSERT_EQ(source->Subscribe(&first), orx::sOk);
    const orx::string_t component(u"HVN");
    EXPECT_EQ(hub->OnEvent(nullptr), orx::sOk);
    EXPECT_EQ(hub->OnComponentUpdated(&component), orx::sOk);
    EXPECT_EQ(Files(), orx::sOk);
    EXPECT_EQ(journal, (std::vector<std::string>{
                           "first: event", "second: event", "first: event",
                           "first: component HVN", "second: component HVN", "first: component HVN",
                           "first: files", "second: files", "first: files"}));
    // The hub holds one reference for each subscription, not one for each listener.
    EXPECT_EQ(first.refs(), 2u);
}

TEST_F(UpdateEventHubTest, FilesStopAtTheFirstRefusal)
{
    first.files_result = orx::eAccessDenied;
    source->Subscribe(&first);
    source->Subscribe(&second);
    EXPECT_EQ(Files(), orx::eAccessDenied);
    EXPECT_EQ(journal, std::vector<std::string>{"first: files"});
    // A success code other than 0 is no refusal.
    first.files_result = orx::sFalse;
    // Leaves only the second notification for the next comparison.
    journal.clear();
    EXPECT_EQ(Files(), orx::sOk);
    EXPECT_EQ(journal, (std::vector<std::string>{"first: files", "second: files"}));
}

TEST_F(UpdateEventHubTest, WithoutListenersEveryNotificationAnswersZero)
{
    const orx::string_t component(u"HVN");
    EXPECT_EQ(Files(), orx::sOk);
    EXPECT_EQ(hub->OnEvent(nullptr), orx::sOk);
    EXPECT_EQ(hub->OnComponentUpdated(&component), orx::sOk);
}

TEST_F(UpdateEventHubTest, UnsubscribingAStrangerChangesNothing)
{
    source->Subscribe(&first);
    EXPECT_EQ(source->Unsubscribe(&second), orx::eNotFound);
    // Null is refused on subscribing, so the notification below has no null entry to call.
    EXPECT_EQ(source->Subscribe(nullptr), orx::eInvalidArg);
    Files();
    EXPECT_EQ(journal, std::vector<std::string>{"first: files"});
    EXPECT_EQ(source->Unsubscribe(&first), orx::sOk);
    EXPECT_EQ(first.refs(), 0u);
    EXPECT_EQ(source->Unsubscribe(&first), orx::eNotFound);
}

TEST_F(UpdateEventHubTest, ListenersMayChangeTheListInsideANotification)
{
    source->Subscribe(&first);
    source->Subscribe(&second);
    // The running notification goes on over the list it took; the next one sees the change.
    first.inside = [this] {
        EXPECT_EQ(source->Unsubscribe(&second), orx::sOk);
        EXPECT_EQ(source->Subscribe(&first), orx::sOk);
        EXPECT_EQ(source->Unsubscribe(&first), orx::sOk);
    };
    Files();
    EXPECT_EQ(journal, (std::vector<std::string>{"first: files", "second: files"}));
    journal.clear();
    Files();
    EXPECT_EQ(journal, std::vector<std::string>{"first: files"});
    // The list taken by the first notification must not keep a removed listener referenced.
    EXPECT_EQ(second.refs(), 0u);
    // Both pointers refer to the same hub, so both must go before it is destroyed and lets go of
    // `first`.
    hub.reset();
    source.reset();
    EXPECT_EQ(first.refs(), 0u);
}

}  // namespace
