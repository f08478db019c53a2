// The scheduler called through its proxy and stub: receiver ids, schedules and their vectors
// cross the connection, and a receiver that cannot be marshalled stops the call before it goes.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "orx/ischeduler.h"
#include "orx/module_object_count.h"
#include "orx_test/create_by_factory.h"
#include "orx_test/persistent_storage_double.h"
#include "remoting_peers.h"
#include "schedule_kinds.h"
#include "schedule_test_support.h"
#include "scheduler_facade.h"

namespace {

using orx::objptr_t;
using scheduler_test::ReceiverId;

// Holds one scheduler that tests reach by two routes: scheduler_ calls it directly and remote_
// goes through the connection in peers_. State set up on one route can therefore be checked on the
// other, and a remote answer can be compared with the scheduler's own.
class RemoteSchedulerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        peers_.locator.Provide(orx::IPersistentStorage::service_id, &storage_);
        services_ = std::make_unique<scheduler_test::StorageServices>(peers_.locator);
        peers_.locator.Provide(orx::ITimer::service_id, &timer_);
        // The factory is given the locator, so storage, the services built on it and the timer are
        // all provided before this call.
        scheduler_ = orx_test::CreateByFactory<orx::scheduler::SchedulerFacade, orx::IScheduler>(
            &peers_.locator);
        ASSERT_TRUE(scheduler_);
        remote_ = peers_.Remote<orx::IScheduler>(scheduler_.get());
        ASSERT_TRUE(remote_);
    }

    void TearDown() override
    {
        // The proxy is let go while the connection is still open, then the connection closes, and
        // then the scheduler goes. The counts below are read last, so a reference still held by
        // any of them shows up as a leak.
        remote_ = nullptr;
        peers_.Close();
        scheduler_ = nullptr;
        services_.reset();
        EXPECT_EQ(receiver_.refs(), 0u);
        EXPECT_EQ(peers_.caller.refs(), 0u);
        // Compared with the count taken at construction rather than with zero, so objects that
        // were alive before this fixture do not matter.
        EXPECT_EQ(orx::ModuleObjectCount.load(), objects_before_);
    }

    orx::SerObjectPtrT<orx::ScheduleBase> InAnHour(std::uint32_t flags)
    {
        return scheduler_test::MakeSchedule<orx::ExactTimeSchedule>(
            &peers_.allocator, [&](orx::ExactTimeSchedule& s) {
                s.timeType = 1;
                // Stored time runs at ten million units a second, so an hour adds 3600 * 10000000
                // = 36,000,000,000. That is too large for a 32-bit int, hence the ll. An hour
                // ahead also keeps the schedule from falling due while a test pumps events.
                s.exactTime = orx::scheduler::ToStoredTime(orx::DateTime::Current()) +
                              3600ll * 10000000;
                s.conditions.scheduleFrom = 1;
                s.flags = flags;
            });
    }

    // Members are initialized in the order they are declared, so this one must stay first: further
    // down, the baseline would already include objects made by the members above it.
    std::int32_t objects_before_ = orx::ModuleObjectCount.load();
    scheduler_test::ReceiverDouble receiver_;
    remote_test::RemotingPeers peers_;
    orx_test::PersistentStorageDouble storage_;
    std::unique_ptr<scheduler_test::StorageServices> services_;
    scheduler_test::TimerDouble timer_;
    objptr_t<orx::IScheduler> scheduler_;
    objptr_t<orx::IScheduler> remote_;
};

TEST_F(RemoteSchedulerTest, AReceiverWithoutProxyStubFactoryFailsBeforeAnythingIsSent)
{
    // Equal counts before and after the call show that marshalling failed on the caller's side,
    // with no message sent.
    const std::size_t sent = peers_.caller.calls().size();
    EXPECT_EQ(remote_->AttachReceiver(ReceiverId(1), &receiver_), orx::eRemotingProtocolError);
    EXPECT_EQ(peers_.caller.calls().size(), sent);
    // The caller sees eRemotingProtocolError; the underlying cause, eNotFound, is read from the
    // trace line.
    EXPECT_EQ(remote_test::LinesStartingWith(peers_.tracer, orx::kTraceDebug, "ORX remoting"),
              (std::vector<std::string>{
                  "ORX remoting, SyncMethodProxy: Cannot marshal input arguments. errCode = " +
                  std::to_string(orx::eNotFound) + ". methodId = 0, interface = " +
                  std::to_string(orx::IScheduler::interface_id) + ", handle = 1"}));
    EXPECT_EQ(receiver_.refs(), 0u);
}

TEST_F(RemoteSchedulerTest, ANullReceiverArrivesAsNull)
{
    // The expected code comes from making the same call directly, so this test holds whatever the
    // scheduler answers, as long as the proxy passes it on unchanged.
    EXPECT_EQ(remote_->AttachReceiver(ReceiverId(1), nullptr),
              scheduler_->AttachReceiver(ReceiverId(1), nullptr))
        << "the scheduler's own answer to a null receiver";
    orx::vector_t<orx::ScheduleReceiverId> ids;
    EXPECT_EQ(scheduler_->GetReceivers(&ids), orx::sOk);
    EXPECT_TRUE(ids.empty());
}

TEST_F(RemoteSchedulerTest, ReceiverIdsComeBackInOrder)
{
    // Attached directly, because this receiver cannot be marshalled through the proxy. The ids go
    // in as 0xC3, 0x02 and come back as 0x02, 0xC3, so the order is that of the ids and not of
    // attachment.
    ASSERT_EQ(scheduler_->AttachReceiver(ReceiverId(0xC3), &receiver_), orx::sOk);
    ASSERT_EQ(scheduler_->AttachReceiver(ReceiverId(0x02), &receiver_), orx::sOk);
    orx::vector_t<orx::ScheduleReceiverId> ids;
    // An entry already in the vector has to survive the round trip and stay in front of the two
    // that are added.
    ids.push_back(ReceiverId(0x7F));
    ASSERT_EQ(remote_->GetReceivers(&ids), orx::sOk);
    ASSERT_EQ(ids.size(), 3u) << "appended to the vector it was given";
    EXPECT_EQ(ids[0], ReceiverId(0x7F));
    EXPECT_EQ(ids[1], ReceiverId(0x02));
    EXPECT_EQ(ids[2], ReceiverId(0xC3));
    EXPECT_EQ(remote_->DetachReceiver(ReceiverId(0x02)), orx::sOk);
    EXPECT_EQ(remote_->DetachReceiver(ReceiverId(0x02)),
              scheduler_->DetachReceiver(ReceiverId(0x02)));
    // A receiver the peer does not have: its code and a null receiver.
    orx::IScheduleReceiver* out = &receiver_;
    // out starts non-null, so the null seen afterwards must have been written by the call.
    EXPECT_EQ(remote_->GetReceiver(ReceiverId(0x55), &out), orx::eNotFound);
    EXPECT_EQ(out, nullptr);
    // One it has cannot become a stub on the server end: the reply is not made.
    EXPECT_EQ(remote_->GetReceiver(ReceiverId(0xC3), &out), orx::eRemotingReplyError);
    EXPECT_EQ(out, nullptr);
    // Method 3 is GetReceiver. Exactly one line is expected although two calls failed: the unknown
    // id 0x55 was the scheduler's own answer, and just the 0xC3 call got as far as marshalling a
    // receiver.
    EXPECT_EQ(remote_test::LinesStartingWith(
                  peers_.tracer, orx::kTraceDebug,
                  "ORX remoting, InvokeAbstractedMethod: Failed to marshal output arguments, "
                  "errCode = " +
                      std::to_string(orx::eNotFound) + ", methodId = 3, interface = ")
                  .size(),
              1u);
    EXPECT_EQ(scheduler_->DetachReceiver(ReceiverId(0xC3)), orx::sOk);
}

TEST_F(RemoteSchedulerTest, SchedulesTravelAsPolymorphicObjectsAndInVectors)
{
    const orx::ScheduleReceiverId id = ReceiverId(4);
    ASSERT_EQ(scheduler_->AttachReceiver(id, &receiver_), orx::sOk);
    const orx::SerObjectPtrT<orx::ScheduleBase> sent = InAnHour(0);
    ASSERT_EQ(remote_->SetSchedule(id, 5, sent), orx::sOk);
    orx::SerObjectPtrT<orx::ScheduleBase> stored;
    // Reading directly what was set remotely checks the trip out by itself; the remote GetSchedule
    // below then checks the trip back.
    ASSERT_EQ(scheduler_->GetSchedule(id, 5, &stored), orx::sOk);
    EXPECT_TRUE(scheduler_test::SameSchedule(stored, sent));
    orx::SerObjectPtrT<orx::ScheduleBase> fetched;
    ASSERT_EQ(remote_->GetSchedule(id, 5, &fetched), orx::sOk);
    // The pointer is typed as the base class, so the descriptor is what shows that the concrete
    // type came across.
    ASSERT_EQ(fetched.descriptor(), orx::DescriptorOf<orx::ExactTimeSchedule>());
    EXPECT_TRUE(scheduler_test::SameSchedule(fetched, sent));
    orx::vector_t<orx::ScheduleDescriptor> all;
    ASSERT_EQ(remote_->GetSchedules(id, &all), orx::sOk);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].scheduleId, 5u);
    EXPECT_EQ(0, std::memcmp(all[0].scheduleReceiverId, id.bytes, 16));
    EXPECT_TRUE(scheduler_test::SameSchedule(all[0].schedule, sent));
    EXPECT_EQ(remote_->StartScheduling(), orx::sOk);
    EXPECT_EQ(remote_->PumpScheduleEvents(), orx::sOk);
    EXPECT_EQ(remote_->StopScheduling(), orx::sOk);
    EXPECT_EQ(remote_->RemoveSchedule(id, 5), orx::sOk);
    // fetched still holds the schedule from the earlier call, which lets the next line show that a
    // failed GetSchedule does not touch it. GetReceiver differs: it nulls its output on the same
    // code.
    EXPECT_EQ(remote_->GetSchedule(id, 5, &fetched), orx::eNotFound);
    EXPECT_TRUE(scheduler_test::SameSchedule(fetched, sent)) << "eNotFound leaves it";
    // A schedule the peer refuses: its own code.
    const orx::SerObjectPtrT<orx::ScheduleBase> none;
    EXPECT_EQ(remote_->SetSchedule(id, 6, none), scheduler_->SetSchedule(id, 6, none));
    EXPECT_EQ(scheduler_->DetachReceiver(id), orx::sOk);
}

}  // namespace
