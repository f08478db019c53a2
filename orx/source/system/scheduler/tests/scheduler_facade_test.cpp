// The scheduler as its class factory hands it out: creation, the timer it keeps armed, the
// pumps (on the calling thread, concurrently, on a pool), the saves, and the guard's shut-down.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "orx/generic_object_factory.h"
#include "orx/ischedule_calculator.h"
#include "orx/ischeduler.h"
#include "orx/ischeduler_construct.h"
#include "orx/ischeduler_settings.h"
#include "orx/ishutdown.h"
#include "orx/ixml_storage_factory.h"
#include "orx/ithread_manager.h"
#include "orx/module_object_count.h"
#include "orx/objptr.h"
#include "orx/variant.h"
#include "orx_test/capturing_tracer.h"
#include "orx_test/counting_allocator.h"
#include "orx_test/create_by_factory.h"
#include "orx_test/gate.h"
#include "orx_test/persistent_storage_double.h"
#include "orx_test/recording_thread_pool.h"
#include "orx_test/scriptable_locator.h"
#include "orx_test/thread_manager_service.h"
#include "orx_test/temp_folder.h"
#include "schedule_kinds.h"
#include "schedule_test_support.h"
#include "scheduler_facade.h"
#include "orx/timer.h"
#include "xml_storage_factory.h"

namespace {

using orx::DateTime;
using orx::IScheduler;
using orx::objptr_t;
using orx::scheduler::SchedulerFacade;
using orx::scheduler::SchedulerImpl;
using scheduler_test::Contains;
using scheduler_test::MakeSchedule;
using scheduler_test::ReceiverDouble;
using scheduler_test::ReceiverId;

// Runs a scheduler against doubles for its services, all reached through one locator. The doubles
// live in the fixture and count what is held on them, so a test that leaves a block, an object or
// a reference behind fails in TearDown even if its own checks pass.
class SchedulerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Taken before the storage services are built, so whatever module objects they make have
        // to be gone again by the end of TearDown as well.
        objects_before_ = orx::ModuleObjectCount.load();
        locator_.Provide(orx::IAllocator::service_id, &allocator_);
        locator_.Provide(orx::ITracer::service_id, &tracer_);
        locator_.Provide(orx::IPersistentStorage::service_id, &storage_);
        services_ = std::make_unique<scheduler_test::StorageServices>(locator_);
        locator_.Provide(orx::ITimer::service_id, &timer_);
    }

    void TearDown() override
    {
        // Dropped before the checks: it was built after the object count was taken and from the
        // locator, so anything it still held would show up in them.
        services_.reset();
        // The test body has returned by now and its local pointers are released, so a difference
        // here means that something still holds an object or that one was never freed.
        EXPECT_EQ(orx::ModuleObjectCount.load(), objects_before_);
        EXPECT_EQ(allocator_.live_blocks(), 0u);
        EXPECT_EQ(locator_.refs(), 0u);
        EXPECT_EQ(tracer_.refs(), 0u);
        EXPECT_EQ(timer_.refs(), 0u);
        EXPECT_EQ(receiver_.refs(), 0u);
    }

    // The scheduler comes back unstarted. Until StartScheduling, SetSchedule delivers a due
    // schedule itself, on the calling thread by default; once started, it leaves the delivery to
    // the timer. Tests choose between the two paths by calling StartScheduling or not.
    objptr_t<IScheduler> Create()
    {
        return orx_test::CreateByFactory<SchedulerFacade, IScheduler>(&locator_);
    }

    // A UTC exact time `offset_ms` from now, without conditions.
    orx::SerObjectPtrT<orx::ScheduleBase> At(std::int64_t offset_ms, std::uint32_t flags = 0,
                                             std::uint32_t count = 0)
    {
        return MakeSchedule<orx::ExactTimeSchedule>(&allocator_, [&](orx::ExactTimeSchedule& s) {
            s.timeType = 1;
            // Stored times count 10,000 units to the millisecond. At(-1000) is therefore now minus
            // 10,000,000 units, one second overdue, and At(60000) is a minute ahead.
            s.exactTime = orx::scheduler::ToStoredTime(DateTime::Current()) + offset_ms * 10000;
            s.conditions.scheduleFrom = 1;
            s.flags = flags;
            s.executionCount = count;
        });
    }

    template <class I>
    objptr_t<I> As(IScheduler* scheduler)
    {
        // The returned pointer holds a reference of its own, so a face keeps the object alive
        // until it is reset. The check is an EXPECT because a fatal assertion cannot be used in a
        // function that returns a value.
        objptr_t<I> face;
        EXPECT_EQ(scheduler->QueryInterface(I::interface_id, reinterpret_cast<void**>(face.Ref())),
                  orx::sOk);
        return face;
    }

    orx_test::CountingAllocator allocator_;
    orx_test::CapturingTracer tracer_;
    orx_test::ScriptableLocator locator_;
    orx_test::PersistentStorageDouble storage_;
    // Held by pointer because it can be built only after SetUp has filled the locator, and has to
    // go in TearDown before the counts are compared.
    std::unique_ptr<scheduler_test::StorageServices> services_;
    // Stands in for the timer service: it records the delays it is asked for and runs the armed
    // task when a test calls Fire, so no test with it waits for real time.
    scheduler_test::TimerDouble timer_;
    // Declared after the scheduler's services: attached receivers go before it does.
    ReceiverDouble receiver_;
    // Module object count at the start of SetUp, compared with the count in TearDown.
    std::int32_t objects_before_ = 0;
};

TEST_F(SchedulerTest, CreationNeedsThePersistentStorage)
{
    // Takes back what SetUp provided. The storage is fetched during construction, so its absence
    // fails the creation itself, unlike an absent timer, which shows up at StartScheduling.
    locator_.Forget(orx::IPersistentStorage::service_id);
    void* out = nullptr;
    EXPECT_EQ(orx_test::CreateByFactory<SchedulerFacade>(&locator_, IScheduler::interface_id, &out),
              orx::eNoInterface);
    EXPECT_EQ(out, nullptr);
    const std::string trace = tracer_.joined();
    // The expected text holds the traced expression and its condition, so rewording that statement
    // in the implementation means changing it here too.
    EXPECT_TRUE(Contains(trace, "scheduler_impl:110(GetInterface(GetServiceLocator(), storage.Ref())),"
                                "(ORX_SUCCEEDED(_result)) failed: result = 0x80000001 Cannot get "
                                "IPersistentStorage interface"));
    EXPECT_TRUE(Contains(trace, "Failed to construct object; result = 80000001"));
}

TEST_F(SchedulerTest, CreationFailsWhenTheStoredSchedulesCannotBeRead)
{
    // Builds by hand what a saved store would hold, with one descriptor in it, before any
    // scheduler exists.
    orx::objptr_t<orx::IStorage> schedules;
    ASSERT_EQ(storage_.CreateChild("schedules", schedules.Ref()), orx::sOk);
    orx::objptr_t<orx::IStorage> unreadable;
    ASSERT_EQ(schedules->CreateChild("descriptor", unreadable.Ref()), orx::sOk);
    orx::Variant other_type;
    // The id of the settings type, a registered type that is not a schedule. Loading finds an
    // object of the wrong kind and answers eNotMatched.
    other_type.Set<orx::vtUInt32>(orx::MetaInfoTraits<orx::SchedulerSettings>::kId);
    ASSERT_EQ(unreadable->SetValue("unique_id", &other_type, nullptr), orx::sOk);
    void* out = nullptr;
    EXPECT_EQ(orx_test::CreateByFactory<SchedulerFacade>(&locator_, IScheduler::interface_id, &out),
              orx::eNotMatched);
    // The traced condition lets eNotFound pass, so a storage without saved schedules still gives a
    // working scheduler. Stored data that cannot be read is an error instead and fails the
    // creation.
    EXPECT_TRUE(Contains(tracer_.joined(),
                         "scheduler_impl:119(m_schedules.LoadFromStorage(storage, serialize)),"
                         "(((ORX_SUCCEEDED(_result)) || (eNotFound == _result ))) failed: result = "
                         "0x8000004a Cannot load schedules from persistent storage"));
}

TEST_F(SchedulerTest, TheClassAnswersItsInterfaces)
{
    objptr_t<IScheduler> scheduler = Create();
    ASSERT_TRUE(scheduler);
    // The class id and the interface ids below are written as numbers, not taken from the
    // constants, so a changed constant fails here. Callers that ask by number depend on them.
    EXPECT_EQ(SchedulerFacade::class_id, 0xA762E747u);
    const orx::iid_t ids[] = {0x1DAA4E9A, 0xD70A98E2, 0x128A5ADA, 0xCDF64FDF, 0xFE614BF3};
    for (const orx::iid_t id : ids) {
        objptr_t<orx::IObject> face;
        EXPECT_EQ(scheduler->QueryInterface(id, reinterpret_cast<void**>(face.Ref())), orx::sOk)
            << std::hex << id;
    }
    // An id the class does not implement has to be refused with eNoInterface.
    objptr_t<orx::IObject> none;
    EXPECT_EQ(scheduler->QueryInterface(0xE8305A5D, reinterpret_cast<void**>(none.Ref())),
              orx::eNoInterface);
    // A class switch hands out its factory for the class id only.
    objptr_t<orx::IObjectFactory> factory;
    EXPECT_EQ(orx::GetObjectFactoryForClass<SchedulerFacade>(SchedulerFacade::class_id, &locator_,
                                                            0xA762E747, factory.Ref()),
              orx::sOk);
    ASSERT_TRUE(factory);
    objptr_t<orx::IScheduleCalculator> made;
    // The factory can be asked for any face the class has, not just IScheduler. The result is a
    // second scheduler, independent of the first.
    EXPECT_EQ(factory->CreateInstance(&locator_, orx::IScheduleCalculator::interface_id,
                                      reinterpret_cast<void**>(made.Ref())),
              orx::sOk);
    EXPECT_TRUE(made);
    objptr_t<orx::IObjectFactory> other;
    EXPECT_EQ(orx::GetObjectFactoryForClass<SchedulerFacade>(SchedulerFacade::class_id, &locator_,
                                                            0x1B494082, other.Ref()),
              orx::eNotImplemented);
    // The calculator refuses null conditions with eInvalidArg, while default-made conditions
    // restrict nothing: time 5 goes in and 5 comes out.
    std::int64_t out = 0;
    EXPECT_EQ(As<orx::IScheduleCalculator>(scheduler.get())->GetNextFireTime(5, nullptr, &out),
              orx::eInvalidArg);
    orx::ScheduleConditions unset;
    EXPECT_EQ(As<orx::IScheduleCalculator>(scheduler.get())->GetNextFireTime(5, &unset, &out), orx::sOk);
    EXPECT_EQ(out, 5);
}

TEST_F(SchedulerTest, WithoutSchedulesTheTimerIsNotSet)
{
    objptr_t<IScheduler> scheduler = Create();
    ASSERT_EQ(scheduler->StartScheduling(), orx::sOk);
    // Starting with nothing to wait for succeeds and makes no Set call on the timer at all,
    // instead of arming it with some long delay.
    EXPECT_TRUE(timer_.delays().empty());
    EXPECT_TRUE(Contains(tracer_.joined(), "sched\tNo next fire time - timer is not set"));
}

TEST_F(SchedulerTest, TheTimerWaitsAtLeast100MsAndAtMostTheLongestDelay)
{
    // Waits are held between 100 ms and 0xFFFFFFFF ms. Due in 10 ms or 5 s overdue both give 100.
    // The last case, 4,294,968,296 ms, does not fit the timer's 32-bit delay: cut to 32 bits it
    // would be about 1000 ms and fire far too early, so the largest value is used. Its extra 1000
    // ms keep the wait above the limit although some time passes before it is computed.
    const struct {
        std::int64_t due_in_ms;
        orx::duration_t expected_delay;
    } cases[] = {{10, 100}, {-5000, 100}, {0x100000000LL + 1000, 0xFFFFFFFFu}};
    for (const auto& c : cases) {
        // A fresh scheduler for each case. It is released at the end of the pass, which writes the
        // storage that the next one loads.
        objptr_t<IScheduler> scheduler = Create();
        ASSERT_EQ(scheduler->StartScheduling(), orx::sOk);
        ASSERT_EQ(scheduler->SetSchedule(ReceiverId(1), 1, At(c.due_in_ms)), orx::sOk);
        ASSERT_FALSE(timer_.delays().empty());
        // The double collects delays over all the cases, so the last entry is the one this
        // SetSchedule asked for.
        EXPECT_EQ(timer_.delays().back(), c.expected_delay) << c.due_in_ms;
        // Nothing is saved for the next case.
        ASSERT_EQ(scheduler->RemoveSchedule(ReceiverId(1), 1), orx::sOk);
    }
}

TEST_F(SchedulerTest, TheArmedTimerDeliversAndStoppingCancelsIt)
{
    objptr_t<IScheduler> scheduler = Create();
    ASSERT_EQ(scheduler->AttachReceiver(ReceiverId(1), &receiver_), orx::sOk);
    ASSERT_EQ(scheduler->StartScheduling(), orx::sOk);
    ASSERT_EQ(scheduler->SetSchedule(ReceiverId(1), 4, At(-1000)), orx::sOk);
    // A started scheduler does not deliver from SetSchedule, even for a schedule that is a second
    // overdue; the delivery waits for the timer.
    EXPECT_TRUE(receiver_.calls().empty());
    // Fire runs the armed task on this thread, so the delivery is complete when it returns.
    ASSERT_TRUE(timer_.Fire());
    EXPECT_EQ(receiver_.calls(), std::vector<std::uint32_t>{4});
    ASSERT_EQ(scheduler->SetSchedule(ReceiverId(1), 5, At(60000)), orx::sOk);
    // Counted after schedule 5 has been set. Stopping keeps that schedule, so the restart below
    // has something to wait for and adds exactly one more Set call.
    const std::size_t armed = timer_.delays().size();
    ASSERT_EQ(scheduler->StopScheduling(), orx::sOk);
    EXPECT_EQ(timer_.cancel_and_wait_calls(), 1);
    // Nothing is armed after the stop, so there is no task to run.
    EXPECT_FALSE(timer_.Fire());
    // Started again, the timer is armed again.
    ASSERT_EQ(scheduler->StartScheduling(), orx::sOk);
    EXPECT_EQ(timer_.delays().size(), armed + 1);
}

TEST_F(SchedulerTest, AFailingTimerIsReported)
{
    timer_.set_result(orx::eUnspecifiedError);
    objptr_t<IScheduler> scheduler = Create();
    // Succeeds although the timer is set to fail: the scheduler is not started, the schedule is
    // not due, and so the timer is not touched yet.
    ASSERT_EQ(scheduler->SetSchedule(ReceiverId(1), 1, At(60000)), orx::sOk);
    // The timer's own error is passed on unchanged to the caller of StartScheduling.
    EXPECT_EQ(scheduler->StartScheduling(), orx::eUnspecifiedError);
    EXPECT_TRUE(Contains(tracer_.joined(),
                         "scheduler_impl:446(m_timer->Set(m_timerTask, static_cast<duration_t>(waitInMs))),"
                         "(ORX_SUCCEEDED(_result)) failed: result = 0x8000004b Cannot set timer"));
}

TEST_F(SchedulerTest, StoppingOnlyTracesATimerThatCannotBeCancelled)
{
    objptr_t<IScheduler> scheduler = Create();
    ASSERT_EQ(scheduler->SetSchedule(ReceiverId(1), 1, At(60000)), orx::sOk);
    ASSERT_EQ(scheduler->StartScheduling(), orx::sOk);
    // Set after the start, so arming works and cancelling is what fails.
    timer_.set_cancel_and_wait_result(orx::eUnspecifiedError);
    // A failed cancel goes to the trace and the caller still gets sOk. Without a pool there are no
    // queued deliveries to cancel, so the stop ends there, as the second trace line says.
    EXPECT_EQ(scheduler->StopScheduling(), orx::sOk);
    const std::string trace = tracer_.joined();
    EXPECT_TRUE(Contains(trace, "sched\tStopScheduling: CancelTimer failed, res = 8000004b\n"));
    EXPECT_TRUE(Contains(trace, "sched\tStopScheduling: thread pool is not initialized, returning\n"));
    // Put back while the scheduler is still alive, so that its release at the end of the body
    // meets a timer that cancels normally.
    timer_.set_cancel_and_wait_result(orx::sOk);
}

TEST_F(SchedulerTest, AMissingTimerIsReported)
{
    locator_.Forget(orx::ITimer::service_id);
    // Creation and SetSchedule get by without a timer service. It is asked for when the timer has
    // to be armed, here in StartScheduling with a pending schedule.
    objptr_t<IScheduler> scheduler = Create();
    ASSERT_EQ(scheduler->SetSchedule(ReceiverId(1), 1, At(60000)), orx::sOk);
    EXPECT_EQ(scheduler->StartScheduling(), orx::eNoInterface);
    EXPECT_TRUE(Contains(tracer_.joined(), "scheduler_impl:420(GetInterface(GetServiceLocator(), "
                                           "m_timer.Ref())),(ORX_SUCCEEDED(_result)) failed: result "
                                           "= 0x80000001 Cannot get ITimer interface"));
}

TEST_F(SchedulerTest, ADueScheduleIsDeliveredBeforeSetScheduleReturns)
{
    objptr_t<IScheduler> scheduler = Create();
    ASSERT_EQ(scheduler->AttachReceiver(ReceiverId(1), &receiver_), orx::sOk);
    // The scheduler is not started, so SetSchedule pumps on this thread and the receiver has been
    // called by the time it returns.
    ASSERT_EQ(scheduler->SetSchedule(ReceiverId(1), 9, At(-1000)), orx::sOk);
    EXPECT_EQ(receiver_.calls(), std::vector<std::uint32_t>{9});
    // Delivered once: an exact time has no further time.
    EXPECT_EQ(scheduler->PumpScheduleEvents(), orx::sOk);
    EXPECT_EQ(receiver_.calls().size(), 1u);
}

TEST_F(SchedulerTest, AScheduleWithoutPeriodIsRefused)
{
    objptr_t<IScheduler> scheduler = Create();
    // A period of zero gives no next time to compute, so the schedule is turned down with
    // eInvalidArg before it is stored.
    const auto no_period = MakeSchedule<orx::SecondsSchedule>(&allocator_, [](orx::SecondsSchedule& s) {
        s.periodInSeconds = 0;
    });
    EXPECT_EQ(scheduler->SetSchedule(ReceiverId(1), 1, no_period), orx::eInvalidArg);
    EXPECT_TRUE(Contains(tracer_.joined(),
                         "scheduler_impl:244(m_schedules.SetSchedule(receiverId, scheduleId, schedule)),"
                         "(ORX_SUCCEEDED(_result)) failed: result = 0x80000046"));
    orx::vector_t<orx::ScheduleDescriptor> schedules;
    // The refusal leaves no trace in the store: the receiver has an empty list, and asking for it
    // is not an error.
    ASSERT_EQ(scheduler->GetSchedules(ReceiverId(1), &schedules), orx::sOk);
    EXPECT_EQ(schedules.size(), 0u);
}

TEST_F(SchedulerTest, AFailedDeliveryIsNotCountedAsDone)
{
    objptr_t<IScheduler> scheduler = Create();
    receiver_.set_result(orx::eInvalidArg);
    ASSERT_EQ(scheduler->AttachReceiver(ReceiverId(1), &receiver_), orx::sOk);
    // One delivery is allowed, and the receiver refuses it. SetSchedule still answers sOk, because
    // storing the schedule worked; the failed delivery shows in the trace and in the count.
    ASSERT_EQ(scheduler->SetSchedule(ReceiverId(1), 3, At(-1000, orx::scheduler::kFromLastDelivery, 1)),
              orx::sOk);
    EXPECT_EQ(receiver_.calls().size(), 1u);
    orx::SerObjectPtrT<orx::ScheduleBase> stored;
    ASSERT_EQ(scheduler->GetSchedule(ReceiverId(1), 3, &stored), orx::sOk);
    // The refused delivery did not use up the count. In ARefusedTaskIsAFailedDelivery, where the
    // schedule is set without this flag, the count goes down on a failure.
    EXPECT_EQ(stored.get()->executionCount, 1u);
    EXPECT_TRUE(Contains(tracer_.joined(),
                         "sched\tschedule {01010101-0101-0101-0101-010101010101}.3 processing returns "
                         "error 0x80000046"));
    // Still due, it is delivered once the receiver takes it, and then its count is used up.
    receiver_.set_result(orx::sOk);
    EXPECT_EQ(scheduler->PumpScheduleEvents(), orx::sOk);
    EXPECT_EQ(receiver_.calls().size(), 2u);
    // Count walked through: 1 after the failure, 0 after the accepted delivery. This third pump
    // finds nothing left to do, so the calls stay at two.
    EXPECT_EQ(scheduler->PumpScheduleEvents(), orx::sOk);
    EXPECT_EQ(receiver_.calls().size(), 2u);
    ASSERT_EQ(scheduler->GetSchedule(ReceiverId(1), 3, &stored), orx::sOk);
    EXPECT_EQ(stored.get()->executionCount, 0u);
}

TEST_F(SchedulerTest, ASecondPumpReturnsAtOnce)
{
    objptr_t<IScheduler> scheduler = Create();
    // The receiver opens one gate on entry and waits at the other, which holds a pump in the
    // middle of a delivery for as long as the test needs. Later deliveries find both gates open
    // and run through.
    orx_test::Gate entered, release;
    receiver_.set_body([&](std::uint32_t) {
        entered.Open();
        release.Wait();
    });
    ASSERT_EQ(scheduler->AttachReceiver(ReceiverId(1), &receiver_), orx::sOk);
    // On its own thread because SetSchedule delivers before it returns and would otherwise block
    // the test at the gate.
    std::thread setter([&] { scheduler->SetSchedule(ReceiverId(1), 1, At(-1000)); });
    ASSERT_TRUE(entered.Wait());
    // Schedule 2 is stored while the first pump is inside the receiver. Neither this call nor the
    // pump after it waits or delivers: one pump at a time, and a second answers sOk at once.
    ASSERT_EQ(scheduler->SetSchedule(ReceiverId(1), 2, At(-1000)), orx::sOk);
    EXPECT_EQ(scheduler->PumpScheduleEvents(), orx::sOk);
    EXPECT_EQ(receiver_.calls(), std::vector<std::uint32_t>{1});
    release.Open();
    setter.join();
    // Either the first pump picked up schedule 2 before ending or this one does, so the check is
    // on the number of calls and not on who made them.
    EXPECT_EQ(scheduler->PumpScheduleEvents(), orx::sOk);
    EXPECT_EQ(receiver_.calls().size(), 2u);
}

TEST_F(SchedulerTest, SchedulesAreSavedAtTheFinalReleaseAndLoadedByTheNext)
{
    {
        // Lives in an inner scope so that its final release, which does the saving, happens before
        // the commits are counted again.
        objptr_t<IScheduler> scheduler = Create();
        ASSERT_EQ(scheduler->AttachReceiver(ReceiverId(1), &receiver_), orx::sOk);
        ASSERT_EQ(scheduler->SetSchedule(ReceiverId(1), 1, At(-1000)), orx::sOk);
        ASSERT_EQ(scheduler->SetSchedule(ReceiverId(1), 2, At(3600000)), orx::sOk);
        ASSERT_EQ(scheduler->PumpScheduleEvents(), orx::sOk);
        // Within the first minute processing does not write.
        EXPECT_EQ(storage_.commits(), 0);
    }
    // One commit holds the whole store, whatever number of schedules was set.
    EXPECT_EQ(storage_.commits(), 1);
    objptr_t<IScheduler> next = Create();
    ASSERT_TRUE(next);
    orx::vector_t<orx::ScheduleDescriptor> schedules;
    ASSERT_EQ(next->GetSchedules(ReceiverId(1), &schedules), orx::sOk);
    // Schedule 1 is loaded too, although it has been delivered and has no further time: delivery
    // does not remove a schedule, RemoveSchedule does.
    ASSERT_EQ(schedules.size(), 2u);
    EXPECT_EQ(schedules[0].scheduleId, 1u);
    EXPECT_EQ(schedules[1].scheduleId, 2u);
    EXPECT_GT(schedules[1].fireTime, 0);
}

TEST_F(SchedulerTest, EveryKindSurvivesTheSchedulerInAnXmlFile)
{
    orx_test::TempFolder folder;
    const auto xml = orx_test::CreateByFactory<orx::XmlStorageFactory, orx::IXmlStorageFactory>(&locator_);
    ASSERT_TRUE(xml);
    // Opens the same path anew at each call, so the second scheduler works from what is in the
    // file and not from a storage object kept in memory.
    const auto open = [&] {
        const orx::string_t path = scheduler_test::Utf16Path(folder.File("schedules.xml"));
        objptr_t<orx::IStorage> storage;
        EXPECT_EQ(xml->OpenFromFile(&path, false, storage.Ref()), orx::sOk);
        return storage;
    };
    const auto schedules = scheduler_test::SteadySchedules(&allocator_);
    // Filled while the first scheduler is alive and declared outside its scope, because the loaded
    // schedules are compared with it later.
    orx::vector_t<orx::ScheduleDescriptor> saved;
    {
        orx_test::PersistentStorageDouble file(open().get());
        // Takes the place of the double from SetUp under the same service id; schedulers created
        // from here on load from the file and save to it.
        locator_.Provide(orx::IPersistentStorage::service_id, &file);
        objptr_t<IScheduler> scheduler = Create();
        ASSERT_TRUE(scheduler);
        // The index serves as the schedule id, so position i in the table, in the saved list and
        // in the loaded list means the same schedule. The comparison below relies on that order.
        for (std::uint32_t i = 0; i < schedules.size(); ++i)
            ASSERT_EQ(scheduler->SetSchedule(ReceiverId(1), i, schedules[i].schedule), orx::sOk)
                << schedules[i].name;
        // Set and removed again before the save; the file must not bring it back for the second
        // scheduler.
        ASSERT_EQ(scheduler->SetSchedule(ReceiverId(2), 1, At(3600000)), orx::sOk);
        ASSERT_EQ(scheduler->RemoveSchedule(ReceiverId(2), 1), orx::sOk);
        ASSERT_EQ(scheduler->GetSchedules(ReceiverId(1), &saved), orx::sOk);
        // The final release saves into the file.
        scheduler.reset();
        EXPECT_EQ(file.commits(), 1);
        // The double for the file ends with this block, so the locator is pointed back at the
        // fixture's storage first.
        locator_.Provide(orx::IPersistentStorage::service_id, &storage_);
    }
    ASSERT_EQ(saved.size(), schedules.size());

    // Everything of the first scheduler is gone: the next one reads the file.
    orx_test::PersistentStorageDouble file(open().get());
    locator_.Provide(orx::IPersistentStorage::service_id, &file);
    // Some kinds count from the moment a scheduler loads them, which cannot be read from outside.
    // Times taken on both sides of the creation enclose it.
    const DateTime before = DateTime::Current();
    objptr_t<IScheduler> scheduler = Create();
    const DateTime after = DateTime::Current();
    ASSERT_TRUE(scheduler);
    orx::vector_t<orx::ScheduleDescriptor> loaded;
    ASSERT_EQ(scheduler->GetSchedules(ReceiverId(1), &loaded), orx::sOk);
    ASSERT_EQ(loaded.size(), schedules.size());
    for (std::size_t i = 0; i < schedules.size(); ++i) {
        const auto& expected = schedules[i];
        EXPECT_EQ(loaded[i].scheduleId, saved[i].scheduleId) << expected.name;
        EXPECT_TRUE(scheduler_test::SameSchedule(loaded[i].schedule, saved[i].schedule))
            << expected.name;
        // kSame means that the time does not depend on the load and must match exactly. For
        // kAfterStart a range is checked: a delay of 30 s is 300,000,000 units, so the time must
        // lie from before + 30 s to after + 30 s. With any other value the time is not compared.
        if (expected.later == scheduler_test::LaterFireTime::kSame) {
            EXPECT_EQ(loaded[i].fireTime, saved[i].fireTime) << expected.name;
        } else if (expected.later == scheduler_test::LaterFireTime::kAfterStart) {
            const std::int64_t delay = expected.delay_seconds * 10000000LL;
            EXPECT_GE(loaded[i].fireTime, orx::scheduler::ToStoredTime(before + delay));
            EXPECT_LE(loaded[i].fireTime, orx::scheduler::ToStoredTime(after + delay));
        }
    }
    orx::vector_t<orx::ScheduleDescriptor> removed;
    ASSERT_EQ(scheduler->GetSchedules(ReceiverId(2), &removed), orx::sOk);
    EXPECT_TRUE(removed.empty());
    // Released while its storage is still provided, since the final release saves once more; after
    // that the locator can drop the local double.
    scheduler.reset();
    locator_.Provide(orx::IPersistentStorage::service_id, &storage_);
}

TEST_F(SchedulerTest, ShutdownWaitsForACallInFlight)
{
    objptr_t<IScheduler> scheduler = Create();
    orx_test::Gate entered, release;
    receiver_.set_body([&](std::uint32_t) {
        entered.Open();
        release.Wait();
    });
    ASSERT_EQ(scheduler->AttachReceiver(ReceiverId(1), &receiver_), orx::sOk);
    // Starts as an error, so a call that did not run cannot pass for a success. It is a plain
    // variable because it is read only after the join.
    orx::result_t set_result = orx::eUnexpected;
    std::thread setter([&] { set_result = scheduler->SetSchedule(ReceiverId(1), 1, At(-1000)); });
    ASSERT_TRUE(entered.Wait());
    objptr_t<orx::IShutdown> shutdown = As<orx::IShutdown>(scheduler.get());
    // Atomic, as it is read below while the stopper may still be running.
    std::atomic<bool> shut{false};
    std::thread stopper([&] {
        EXPECT_EQ(shutdown->Shutdown(), orx::sOk);
        shut = true;
    });
    // Once the counter is up, new calls are refused while the first one is still inside.
    while (scheduler->PumpScheduleEvents() != orx::eInvalidState)
        std::this_thread::yield();
    // The refusal that ended the loop proves that the shut-down has begun, and the first call is
    // still held at the gate, so Shutdown cannot have returned.
    EXPECT_FALSE(shut.load());
    release.Open();
    setter.join();
    stopper.join();
    EXPECT_TRUE(shut.load());
    // The call that was already inside finishes normally; shutting down refuses new calls and does
    // not break off running ones.
    EXPECT_EQ(set_result, orx::sOk);
    EXPECT_EQ(scheduler->SetSchedule(ReceiverId(1), 2, At(0)), orx::eInvalidState);
    // A repeated shut-down is harmless and says so with sFalse instead of sOk.
    EXPECT_EQ(shutdown->Shutdown(), orx::sFalse);
    // The test still holds the scheduler and the save has happened: Shutdown lets go of the core,
    // and the core saves as it goes.
    EXPECT_EQ(storage_.commits(), 1);
}

// A receiver shuts the guard from a delivery of a pump that came through the guard: its own
// call is not waited for, later calls are refused, and the core goes once that call returns.
TEST_F(SchedulerTest, ShutdownFromADeliveryThroughTheGuardAnswers)
{
    objptr_t<IScheduler> scheduler = Create();
    objptr_t<orx::IShutdown> shutdown = As<orx::IShutdown>(scheduler.get());
    orx::result_t shut = orx::eUnexpected;
    orx::result_t later = orx::eUnexpected;
    // Minus one cannot be a commit count, so the 0 expected below shows that the body ran and read
    // it.
    int commits_inside = -1;
    receiver_.set_body([&](std::uint32_t) {
        shut = shutdown->Shutdown();
        // Made from inside the same delivery, after the guard has been shut: being on the thread
        // of a running call gives no exception from the refusal.
        later = scheduler->RemoveSchedule(ReceiverId(1), 1);
        commits_inside = storage_.commits();
    });
    ASSERT_EQ(scheduler->AttachReceiver(ReceiverId(1), &receiver_), orx::sOk);
    // Ends with sOk although the guard was shut halfway through, because the call was let in
    // before that.
    EXPECT_EQ(scheduler->SetSchedule(ReceiverId(1), 1, At(-1000)), orx::sOk);
    EXPECT_EQ(receiver_.calls(), std::vector<std::uint32_t>{1});
    EXPECT_EQ(shut, orx::sOk);
    EXPECT_EQ(later, orx::eInvalidState);
    EXPECT_EQ(commits_inside, 0);
    // Saved by the core's final release, after the delivering call.
    EXPECT_EQ(storage_.commits(), 1);
    EXPECT_EQ(shutdown->Shutdown(), orx::sFalse);
    EXPECT_EQ(scheduler->PumpScheduleEvents(), orx::eInvalidState);
}

// The core's last reference goes inside a delivery that its timer drove: the delivery ends on a
// whole core, and the core goes at the end of the timer's run.
TEST_F(SchedulerTest, TheCoresLastReleaseInsideATimerDrivenDelivery)
{
    objptr_t<IScheduler> scheduler = Create();
    objptr_t<orx::IShutdown> shutdown = As<orx::IShutdown>(scheduler.get());
    orx::result_t shut = orx::eUnexpected;
    // No guarded call is under way here, since the timer enters the core directly. Shutdown
    // therefore gives up the guard's reference at once, and the timer's run has to keep the core
    // alive until the receiver returns.
    receiver_.set_body([&](std::uint32_t) { shut = shutdown->Shutdown(); });
    ASSERT_EQ(scheduler->AttachReceiver(ReceiverId(1), &receiver_), orx::sOk);
    ASSERT_EQ(scheduler->StartScheduling(), orx::sOk);
    ASSERT_EQ(scheduler->SetSchedule(ReceiverId(1), 4, At(-1000)), orx::sOk);
    EXPECT_TRUE(receiver_.calls().empty());
    ASSERT_TRUE(timer_.Fire());
    EXPECT_EQ(receiver_.calls(), std::vector<std::uint32_t>{4});
    EXPECT_EQ(shut, orx::sOk);
    // The save and the cancelling of the timer are both done when Fire returns. Cancelling from
    // inside the timer's own run must not wait for that run, or Fire would hang.
    EXPECT_EQ(storage_.commits(), 1);
    EXPECT_EQ(timer_.cancel_and_wait_calls(), 1);
    EXPECT_FALSE(timer_.Fire());
    EXPECT_EQ(scheduler->StartScheduling(), orx::eInvalidState);
}

// The core with a pool of the test's making.
class PooledSchedulerTest : public SchedulerTest {
protected:
    // Passed to SchedulerImpl::Create as a plain function without state of its own, so the pool to
    // hand out comes from a static member. The core receives a counted reference to a pool that
    // the test owns.
    static orx::result_t MakePool(orx::IServiceLocator*, orx::ITracer*, objptr_t<orx::IThreadPool>* out)
    {
        *out = objptr_t<orx::IThreadPool>(pool_for_test_);
        return orx::sOk;
    }

    static orx_test::RecordingThreadPool* pool_for_test_;
};

// Each test that passes MakePool sets this to its local pool before creating the core.
orx_test::RecordingThreadPool* PooledSchedulerTest::pool_for_test_ = nullptr;

TEST_F(PooledSchedulerTest, StoppingCancelsQueuedDeliveriesAndWaitsForRunningOnes)
{
    orx_test::RecordingThreadPool pool;
    pool_for_test_ = &pool;
    SchedulerImpl* core = nullptr;
    // These tests hold the core itself and not the facade, so no guard stands in between, and the
    // test has to call Release on the raw pointer.
    ASSERT_EQ(SchedulerImpl::Create(&locator_, &core, &MakePool), orx::sOk);
    const orx::SchedulerSettings async{true};
    ASSERT_EQ(core->Construct(&async), orx::sOk);
    orx_test::Gate entered, release;
    receiver_.set_body([&](std::uint32_t) {
        entered.Open();
        release.Wait();
    });
    ASSERT_EQ(core->AttachReceiver(ReceiverId(1), &receiver_), orx::sOk);
    // Two seconds overdue against one second for the next, so schedule 1 is the earlier of the two
    // and is the delivery that the worker runs first.
    ASSERT_EQ(core->SetSchedule(ReceiverId(1), 1, At(-2000)), orx::sOk);
    ASSERT_EQ(core->SetSchedule(ReceiverId(1), 2, At(-1000)), orx::sOk);
    ASSERT_EQ(core->PumpScheduleEvents(), orx::sOk);
    // Each due schedule became a task of its own, and nothing has been delivered: the recording
    // pool runs a task only when told to.
    ASSERT_EQ(pool.queued(), 2u);
    // Takes the first task and stays at the gate, which leaves one delivery running and one queued
    // when the stop comes.
    std::thread worker([&] { pool.RunNext(); });
    ASSERT_TRUE(entered.Wait());
    std::atomic<bool> stopped{false};
    std::thread stopper([&] {
        core->StopScheduling();
        stopped = true;
    });
    ASSERT_TRUE(pool.WaitForAdded(2, orx_test::kGenerousWait));
    // Delivery 1 is still held at the gate, so a stop that waits for running deliveries cannot
    // have come back.
    EXPECT_FALSE(stopped.load());
    release.Open();
    worker.join();
    stopper.join();
    // The second task was taken out of the queue, not run: the receiver has seen schedule 1 alone.
    EXPECT_EQ(pool.queued(), 0u);
    EXPECT_EQ(pool.wait_for_all_calls(), 1);
    EXPECT_EQ(receiver_.calls(), std::vector<std::uint32_t>{1});
    // The cancelled delivery is due again.
    receiver_.set_body(nullptr);
    const orx::SchedulerSettings sync{false};
    // Switched to delivery on the calling thread, so the next pump shows its result without the
    // pool. It delivers 2 and not 1 again, which gives {1, 2}.
    ASSERT_EQ(core->SetSettings(&sync), orx::sOk);
    ASSERT_EQ(core->PumpScheduleEvents(), orx::sOk);
    EXPECT_EQ(receiver_.calls(), (std::vector<std::uint32_t>{1, 2}));
    // The core must go before the local pool does; the check after it shows that it gave its
    // reference back.
    core->Release();
    EXPECT_EQ(pool.refs(), 0u);
}

TEST_F(PooledSchedulerTest, WithoutAPoolTheDueSchedulesStayDue)
{
    SchedulerImpl* core = nullptr;
    // Creation succeeds with a pool function that always fails, because the pool is made when
    // there is something to deliver on it.
    ASSERT_EQ(SchedulerImpl::Create(&locator_, &core,
                                    [](orx::IServiceLocator*, orx::ITracer*, objptr_t<orx::IThreadPool>*) {
                                        return orx::eOutOfMemory;
                                    }),
              orx::sOk);
    const orx::SchedulerSettings async{true};
    ASSERT_EQ(core->SetSettings(&async), orx::sOk);
    ASSERT_EQ(core->AttachReceiver(ReceiverId(1), &receiver_), orx::sOk);
    // The pool's error comes back from SetSchedule, yet the schedule has been stored. The later
    // pump without the pool delivers it, so an error here does not mean that the schedule was
    // rejected.
    EXPECT_EQ(core->SetSchedule(ReceiverId(1), 1, At(-1000)), orx::eOutOfMemory);
    EXPECT_TRUE(Contains(tracer_.joined(), "scheduler_impl:544(res),(ORX_SUCCEEDED(_result)) failed: "
                                           "result = 0x80000041 sched\tPumpScheduleEventsAsync: "
                                           "CreateThreadPool() failed"));
    const orx::SchedulerSettings sync{false};
    ASSERT_EQ(core->SetSettings(&sync), orx::sOk);
    EXPECT_EQ(core->PumpScheduleEvents(), orx::sOk);
    EXPECT_EQ(receiver_.calls(), std::vector<std::uint32_t>{1});
    core->Release();
}

TEST_F(PooledSchedulerTest, ARefusedTaskIsAFailedDelivery)
{
    orx_test::RecordingThreadPool pool;
    // The pool exists but takes no task, a different failure from having no pool: SetSchedule
    // answers sOk and the loss is counted against the schedule.
    pool.RefuseTasks(orx::eInsufficientResources);
    pool_for_test_ = &pool;
    SchedulerImpl* core = nullptr;
    ASSERT_EQ(SchedulerImpl::Create(&locator_, &core, &MakePool), orx::sOk);
    const orx::SchedulerSettings async{true};
    ASSERT_EQ(core->SetSettings(&async), orx::sOk);
    ASSERT_EQ(core->SetSchedule(ReceiverId(1), 1, At(-1000, 0, 2)), orx::sOk);
    EXPECT_TRUE(Contains(tracer_.joined(), "(pool->AddTask(task)),(ORX_SUCCEEDED(_result)) failed: "
                                           "result = 0x8000006c Cannot add task to the thread pool"));
    orx::SerObjectPtrT<orx::ScheduleBase> stored;
    ASSERT_EQ(core->GetSchedule(ReceiverId(1), 1, &stored), orx::sOk);
    // Set with a count of 2, the schedule is down to 1: the refused task used up one delivery,
    // although no receiver was attached and none was called.
    EXPECT_EQ(stored.get()->executionCount, 1u);
    core->Release();
}

// The pool of the pooled delivery over a real thread manager.
class SchedulerPoolTest : public SchedulerTest {
protected:
    void SetUp() override
    {
        // The base goes first, since the thread manager starts on the locator that the base fills.
        SchedulerTest::SetUp();
        ASSERT_TRUE(threads_.Start());
    }

    void TearDown() override
    {
        // The reverse of SetUp: the threads end before the base compares counts, so no worker is
        // still letting go of objects meanwhile.
        threads_.Stop();
        SchedulerTest::TearDown();
    }

    // A timer with its private pool as the locator's timer service, until the test forgets it.
    objptr_t<orx::ITimer> ProvideTimerService()
    {
        orx::IObjectFactory* factory = nullptr;
        objptr_t<orx::ITimer> timer;
        if (orx::Succeeded(orx::TimerGetObjectFactory(nullptr, orx::kOwnPoolTimerClassId, &factory))) {
            EXPECT_EQ(factory->CreateInstance(&locator_, orx::ITimer::interface_id,
                                              reinterpret_cast<void**>(timer.Ref())),
                      orx::sOk);
        }
        // Replaces the timer double from SetUp. If no factory was found the pointer is empty, so
        // callers check the result before using it.
        locator_.Provide(orx::ITimer::service_id, timer.get());
        return timer;
    }

    // A member of the derived class, so the locator it is built on already exists and outlives it.
    orx_test::ThreadManagerService threads_{locator_};
};

TEST_F(SchedulerPoolTest, ThePoolKeepsNoThreadAndRunsUpTo64)
{
    objptr_t<orx::IThreadPool> pool;
    ASSERT_EQ(orx::scheduler::CreateSchedulerPool(&locator_, &tracer_, &pool), orx::sOk);
    orx::ThreadPoolParams params{};
    ASSERT_EQ(pool->GetParams(&params), orx::sOk);
    EXPECT_EQ(params.MinimumThreads, 0u);
    EXPECT_EQ(params.MaximumThreads, 64u);
    EXPECT_EQ(params.DefaultThreadPriority, 0);
    EXPECT_FALSE(params.AllowTerminating);
    EXPECT_EQ(params.MaxIdleTimeout, 0u);
    // No scheduler owns this pool, so the test shuts it down itself before the thread manager
    // stops.
    objptr_t<orx::IShutdown> shutdown;
    ASSERT_EQ(pool->QueryInterface(orx::IShutdown::interface_id, reinterpret_cast<void**>(shutdown.Ref())),
              orx::sOk);
    EXPECT_EQ(shutdown->Shutdown(), orx::sOk);
}

TEST_F(SchedulerPoolTest, AsynchronousDeliveryRunsOnThePool)
{
    objptr_t<IScheduler> scheduler = Create();
    orx_test::Gate delivered;
    std::thread::id delivering;
    // The id is written before the gate opens and read after the wait on it, which orders the two
    // threads without a lock.
    receiver_.set_body([&](std::uint32_t) {
        delivering = std::this_thread::get_id();
        delivered.Open();
    });
    const orx::SchedulerSettings async{true};
    ASSERT_EQ(As<orx::ISchedulerConstruct>(scheduler.get())->Construct(&async), orx::sOk);
    // Starts as false, so a GetSettings that wrote nothing would fail the check.
    orx::SchedulerSettings read{false};
    ASSERT_EQ(As<orx::ISchedulerSettings>(scheduler.get())->GetSettings(&read), orx::sOk);
    EXPECT_TRUE(read.asyncConcurrentSchedulesProcessing);
    ASSERT_EQ(scheduler->AttachReceiver(ReceiverId(1), &receiver_), orx::sOk);
    ASSERT_EQ(scheduler->SetSchedule(ReceiverId(1), 1, At(-1000)), orx::sOk);
    ASSERT_TRUE(delivered.Wait());
    EXPECT_NE(delivering, std::this_thread::get_id());
    // Shut down explicitly because the receiver's body refers to locals declared after the
    // scheduler, which are destroyed before it.
    EXPECT_EQ(As<orx::IShutdown>(scheduler.get())->Shutdown(), orx::sOk);
    EXPECT_EQ(receiver_.calls(), std::vector<std::uint32_t>{1});
}

// A receiver stops the scheduler from a delivery that the timer service drove: the stop does not
// wait for the caller's own firing, and the scheduler starts again afterwards.
TEST_F(SchedulerPoolTest, StoppingFromATimerDrivenDeliveryReturns)
{
    objptr_t<orx::ITimer> timer = ProvideTimerService();
    ASSERT_TRUE(timer);
    {
        // The block ends the scheduler before the timer service is taken away from the locator
        // below.
        objptr_t<IScheduler> scheduler = Create();
        // Results cross threads through this object: the receiver changes them inside Notify, and
        // the test reads them inside WaitUntil or Inspect.
        orx_test::Progress progress;
        std::vector<orx::result_t> stops;
        receiver_.set_body([&](std::uint32_t id) {
            // Only the first delivery stops the scheduler; the second records sOk, so the size of
            // the list counts deliveries.
            const orx::result_t stopped = id == 1 ? scheduler->StopScheduling() : orx::sOk;
            progress.Notify([&] { stops.push_back(stopped); });
        });
        ASSERT_EQ(scheduler->AttachReceiver(ReceiverId(1), &receiver_), orx::sOk);
        ASSERT_EQ(scheduler->StartScheduling(), orx::sOk);
        // Slightly ahead of now and above the shortest wait of 100 ms, so the delivery comes from
        // the timer's thread about 150 ms later.
        ASSERT_EQ(scheduler->SetSchedule(ReceiverId(1), 1, At(150)), orx::sOk);
        ASSERT_TRUE(progress.WaitUntil([&] { return stops.size() == 1; }));
        EXPECT_EQ(progress.Inspect([&] { return stops[0]; }), orx::sOk);
        // A stop from outside waits for the rest of that firing. Stopped as any stop leaves
        // it, started again, the timer drives the next delivery.
        ASSERT_EQ(scheduler->StopScheduling(), orx::sOk);
        ASSERT_EQ(scheduler->StartScheduling(), orx::sOk);
        ASSERT_EQ(scheduler->SetSchedule(ReceiverId(1), 2, At(150)), orx::sOk);
        EXPECT_TRUE(progress.WaitUntil([&] { return stops.size() == 2; }));
        EXPECT_EQ(receiver_.calls(), (std::vector<std::uint32_t>{1, 2}));
        EXPECT_EQ(As<orx::IShutdown>(scheduler.get())->Shutdown(), orx::sOk);
    }
    // The locator was given a plain pointer, so the service is withdrawn before the test drops its
    // own reference.
    locator_.Forget(orx::ITimer::service_id);
    timer.reset();
}

// A receiver stops the scheduler from a delivery on the scheduler's pool: the stop waits for
// the other deliveries, not for the caller's own, and later deliveries still come.
TEST_F(SchedulerPoolTest, StoppingFromAPooledDeliveryReturns)
{
    objptr_t<IScheduler> scheduler = Create();
    const orx::SchedulerSettings async{true};
    ASSERT_EQ(As<orx::ISchedulerConstruct>(scheduler.get())->Construct(&async), orx::sOk);
    orx_test::Progress progress;
    std::vector<orx::result_t> stops;
    receiver_.set_body([&](std::uint32_t) {
        // Runs on a worker of the pool that it stops. Waiting for all running deliveries would
        // include this one and would not end.
        const orx::result_t stopped = scheduler->StopScheduling();
        progress.Notify([&] { stops.push_back(stopped); });
    });
    ASSERT_EQ(scheduler->AttachReceiver(ReceiverId(1), &receiver_), orx::sOk);
    // The scheduler is not started, so SetSchedule pumps and puts the delivery on the pool without
    // any timer.
    ASSERT_EQ(scheduler->SetSchedule(ReceiverId(1), 1, At(-1000)), orx::sOk);
    ASSERT_TRUE(progress.WaitUntil([&] { return stops.size() == 1; }));
    // A stop from outside waits for the rest of that delivery; the next one comes as usual.
    ASSERT_EQ(scheduler->StopScheduling(), orx::sOk);
    // Stopping does not close the pool for good: a schedule set afterwards is still queued and
    // delivered, here with a second stop from inside.
    ASSERT_EQ(scheduler->SetSchedule(ReceiverId(1), 2, At(-1000)), orx::sOk);
    ASSERT_TRUE(progress.WaitUntil([&] { return stops.size() == 2; }));
    EXPECT_EQ(progress.Inspect([&] { return stops; }), (std::vector<orx::result_t>{orx::sOk, orx::sOk}));
    EXPECT_EQ(As<orx::IShutdown>(scheduler.get())->Shutdown(), orx::sOk);
}

// The core's last reference goes inside a delivery on its own pool: the core goes at the end of
// that delivery, and its pool with it, without waiting for the worker the delivery runs on.
TEST_F(SchedulerPoolTest, TheCoresLastReleaseInsideAPooledDelivery)
{
    // Taken here and not from SetUp, since the thread manager started after that count and may own
    // objects of its own.
    const std::int32_t objects_before_scheduler = orx::ModuleObjectCount.load();
    objptr_t<IScheduler> scheduler = Create();
    const orx::SchedulerSettings async{true};
    ASSERT_EQ(As<orx::ISchedulerConstruct>(scheduler.get())->Construct(&async), orx::sOk);
    objptr_t<orx::IShutdown> shutdown = As<orx::IShutdown>(scheduler.get());
    orx_test::Progress progress;
    // Also the mark for not yet delivered: the wait below ends when Shutdown's result has replaced
    // it.
    orx::result_t shut = orx::eUnexpected;
    receiver_.set_body([&](std::uint32_t) {
        const orx::result_t result = shutdown->Shutdown();
        progress.Notify([&] { shut = result; });
    });
    ASSERT_EQ(scheduler->AttachReceiver(ReceiverId(1), &receiver_), orx::sOk);
    ASSERT_EQ(scheduler->SetSchedule(ReceiverId(1), 1, At(-1000)), orx::sOk);
    ASSERT_TRUE(progress.WaitUntil([&] { return shut != orx::eUnexpected; }));
    EXPECT_EQ(progress.Inspect([&] { return shut; }), orx::sOk);
    EXPECT_EQ(scheduler->PumpScheduleEvents(), orx::eInvalidState);
    // Both faces go first, so what the poll still waits for is the core and its pool, held by the
    // running delivery.
    shutdown.reset();
    scheduler.reset();
    // The core and its pool go on the pool's worker, which nothing here can wait on: polled.
    EXPECT_TRUE(orx_test::PollUntil([&] { return orx::ModuleObjectCount.load() == objects_before_scheduler; }));
    // Read after the poll because the save takes place on the worker, as part of the core's end.
    EXPECT_EQ(storage_.commits(), 1);
    EXPECT_EQ(receiver_.calls(), std::vector<std::uint32_t>{1});
}

TEST_F(SchedulerPoolTest, TheTimerServiceDrivesTheDeliveries)
{
    objptr_t<orx::ITimer> timer = ProvideTimerService();
    ASSERT_TRUE(timer);
    {
        objptr_t<IScheduler> scheduler = Create();
        orx_test::Progress progress;
        int deliveries = 0;
        receiver_.set_body([&](std::uint32_t) { progress.Notify([&] { ++deliveries; }); });
        ASSERT_EQ(scheduler->AttachReceiver(ReceiverId(1), &receiver_), orx::sOk);
        ASSERT_EQ(scheduler->StartScheduling(), orx::sOk);
        // Every second, the first one a second after the store started.
        const auto every_second = MakeSchedule<orx::SecondsSchedule>(&allocator_, [](orx::SecondsSchedule& s) {
            s.timeType = 1;
            // A repeating schedule, so the timer has to be armed again after each delivery; an
            // exact time would show the first firing alone.
            s.periodInSeconds = 1;
            s.conditions.scheduleFrom = 1;
        });
        ASSERT_EQ(scheduler->SetSchedule(ReceiverId(1), 1, every_second), orx::sOk);
        // Two deliveries prove the re-arming. More may arrive before the test looks, hence at
        // least two and not exactly two.
        EXPECT_TRUE(progress.WaitUntil([&] { return deliveries >= 2; }));
        // Ends the deliveries before the counter and the progress object, which the receiver's
        // body refers to, go out of scope.
        EXPECT_EQ(As<orx::IShutdown>(scheduler.get())->Shutdown(), orx::sOk);
    }
    locator_.Forget(orx::ITimer::service_id);
    timer.reset();
}

}  // namespace
