/*
 * Runs schedules from due time to delivery. A timer firing or a direct call enters
 * PumpScheduleEvents, which takes the due items from the store, hands them to their receivers on
 * this thread or on a pool, and has each row marked done or failed; UpdateTimer then follows the
 * store's nearest fire time. mutex_ guards the timer state, the mode and the save time,
 * pump_mutex_ admits one pump at a time, and pool_mutex_ guards the pool's creation. The core is
 * made by Create and destroyed by its last Release, or at the end of the outermost run if released
 * inside one.
 */
#include "scheduler_impl.h"

#include <new>
#include <string>
#include <utility>
#include <vector>

#include "orx/exception_mapping.h"
#include "orx/ipersistent_storage.h"
#include "orx/istorage_serializer.h"
#include "orx/ithread_pool1_construct.h"
#include "orx/module_object_count.h"
#include "orx/object.h"
#include "orx/object_root.h"
#include "orx/service_lookup.h"
#include "orx/trace_message.h"
#include "orx/trace_operands.h"
#include "schedule_kinds.h"
#include "scheduler_tasks.h"
#include "threads_class_switch.h"

namespace orx::scheduler {

namespace {

// The schedules are written at most this often from processing.
constexpr std::int64_t kSaveInterval = 600000000;
// The timer is never armed for less (100 ms).
constexpr std::int64_t kMinimumTimerWait = 1000000;
constexpr clsid_t kThreadPool1ClassId = 0x1B494082;

// The runs of scheduler cores under way on this thread, innermost first: a firing of the core's
// timer, or a delivery on the core's pool.
struct CoreRun {
    const SchedulerImpl* core;
    CoreRun* outer;
    // Set by Release when the last reference goes inside a run, and read by RunAndRelease once the
    // body has returned.
    bool released = false;
};
thread_local CoreRun* innermost_run = nullptr;

// The last match on the way out is the outermost run. Destroying the core at an inner one would
// leave the outer frames working on freed memory.
CoreRun* OutermostRunOf(const SchedulerImpl* core)
{
    CoreRun* outermost = nullptr;
    for (CoreRun* run = innermost_run; run; run = run->outer) {
        if (run->core == core)
            outermost = run;
    }
    return outermost;
}

// Takes over the reference of a service that GetInterface handed out.
template <class Interface>
objptr_t<Interface> Adopt(Interface* service)
{
    // The pointer is written straight into the holder, so no second reference is added and the one
    // handed out is given back when the holder goes.
    objptr_t<Interface> held;
    *held.Ref() = service;
    return held;
}

}  // namespace

// The line is a number chosen by the caller, not the place of the call. A null message is left out
// together with its leading space, whereas the condition is streamed without a check and must not
// be null.
void TraceSchedulerCheckFailure(ITracer* tracer, int line, const char* statement, result_t result,
                                const char* message, const char* condition)
{
    ORX_TRACE(tracer, kTraceError)
        << "scheduler_impl" << ":" << line << "(" << statement << "),(" << condition
        << ") failed: result = " << PaddedHexId{static_cast<std::uint32_t>(result)}
        << (message ? " " : "") << (message ? message : "");
}

// Writes out only after Init has succeeded, so a failure at any step leaves the caller's holder
// empty and the next pump tries again from the start.
result_t CreateSchedulerPool(IServiceLocator* locator, ITracer* tracer, objptr_t<IThreadPool>* out)
{
    // No thread kept, up to 64 at once, idle threads leave at once.
    constexpr ThreadPoolParams kParams = {0, 64, 0, false, 0, 0, 0x1000000, 0};
    objptr_t<IObjectFactory> factory;
    result_t result = ThreadsGetObjectFactory(locator, kThreadPool1ClassId, factory.Ref());
    if (Failed(result)) {
        TraceSchedulerCheckFailure(tracer, 181, "res", result, "failed to get ThreadPool1 factory");
        return result;
    }
    objptr_t<IThreadPool> pool;
    result = factory->CreateInstance(locator, IThreadPool::interface_id,
                                     reinterpret_cast<void**>(pool.Ref()));
    if (Failed(result)) {
        TraceSchedulerCheckFailure(tracer, 185, "res", result, "failed to create ThreadPool1 instance");
        return result;
    }
    objptr_t<IThreadPool1Construct> construct;
    result = pool->QueryInterface(IThreadPool1Construct::interface_id,
                                  reinterpret_cast<void**>(construct.Ref()));
    if (Failed(result)) {
        TraceSchedulerCheckFailure(tracer, 189, "res", result,
                                   "failed to query IThreadPool1Construct interface");
        return result;
    }
    result = construct->Init(&kParams);
    if (Failed(result)) {
        TraceSchedulerCheckFailure(tracer, 202, "res", result,
                                   "failed to initialize ThreadPool1 instance");
        return result;
    }
    *out = pool;
    return sOk;
}

// Builds the core in a block from the allocator service, then loads its schedules through Init. On
// success the caller gets a reference that it gives back with Release.
result_t SchedulerImpl::Create(IServiceLocator* locator, SchedulerImpl** out,
                               PoolMaker pool_maker) noexcept
{
    if (!locator || !out)
        return eInvalidArg;
    objptr_t<IAllocator> allocator;
    const result_t found = LookUpService(locator, allocator, IAllocator::service_id);
    if (Failed(found))
        return found;
    void* block = allocator->Alloc(static_cast<std::uint32_t>(sizeof(SchedulerImpl)));
    if (!block)
        return eOutOfMemory;
    SchedulerImpl* core = nullptr;
    // Raised before construction and lowered again either in the handler below or in Destroy, so
    // the count stays balanced on every path.
    IncrementModuleObjectCount();
    try {
        core = new (block) SchedulerImpl(locator, allocator, pool_maker);
    } catch (...) {
        // The constructor threw, so there is no object to release: the members already built are
        // gone and only the block is left to free.
        DecrementModuleObjectCount();
        allocator->Free(block);
        return orx::detail::TraceConstructionException(locator);
    }
    result_t result = CallGuarded([&] { return core->Init(); });
    if (Failed(result)) {
        orx::detail::TraceConstructionFailure(locator, result);
        // The object is complete at this point, so it goes the normal way through Destroy, which
        // also frees the block and lowers the count.
        core->Release();
        return result;
    }
    *out = core;
    return sOk;
}

// The store and the receivers are built from tracer_ and allocator_, which therefore have to be
// declared before them in the class. The first save from processing comes no earlier than one
// interval after this: 600000000 ticks of 100 ns, or 60 seconds.
SchedulerImpl::SchedulerImpl(IServiceLocator* locator, objptr_t<IAllocator> allocator,
                             PoolMaker pool_maker)
    : allocator_(std::move(allocator)),
      tracer_(Adopt(GetInterface<ITracer>(locator))),
      locator_(locator),
      pool_maker_(pool_maker),
      nearest_(kNoTime),
      next_save_(DateTime::Current() + kSaveInterval),
      schedules_(tracer_.get(), allocator_.get()),
      receivers_(tracer_.get())
{
    ORX_TRACE(tracer_.get(), kTraceDebug) << "sched\t" << "SchedulerImpl";
}

SchedulerImpl::~SchedulerImpl()
{
    // Tasks the pool still holds report to a core that is whole. On a worker of that pool (the
    // core went inside a delivery) the pool waits for its other tasks, not for this one.
    pool_.reset();
    // The task is reference counted and can outlive the core, so its link back is cut. It is null
    // when Init failed before making it.
    if (timer_task_)
        timer_task_->DetachScheduler();
}

// Looks both services up afresh for each load or save instead of keeping them. The two line
// numbers serve only the trace, so that each caller's failures can be told apart.
result_t SchedulerImpl::TakeStore(objptr_t<IPersistentStorage>* storage,
                                  objptr_t<IStorageSerializer>* serializer, int storage_line,
                                  int serializer_line)
{
    result_t result = LookUpService(locator_.get(), *storage, IPersistentStorage::service_id);
    if (Failed(result)) {
        TraceSchedulerCheckFailure(tracer_.get(), storage_line,
                                   "GetInterface(GetServiceLocator(), storage.Ref())", result,
                                   "Cannot get IPersistentStorage interface");
        return result;
    }
    result = LookUpService(locator_.get(), *serializer, IStorageSerializer::service_id);
    if (Failed(result))
        TraceSchedulerCheckFailure(tracer_.get(), serializer_line,
                                   "GetInterface(GetServiceLocator(), serialize.Ref())", result,
                                   "Cannot get IStorageSerializer interface");
    return result;
}

// Prepares the core but starts nothing: the timer is armed only after StartScheduling.
result_t SchedulerImpl::Init()
{
    objptr_t<IPersistentStorage> storage;
    objptr_t<IStorageSerializer> serializer;
    result_t result = TakeStore(&storage, &serializer, 110, 112);
    if (Failed(result))
        return result;
    timer_task_ = objptr_t<SchedulerTimerTask>(SchedulerTimerTask::New(this));
    if (!timer_task_) {
        TraceSchedulerCheckFailure(tracer_.get(), 115, "!!m_timerTask ? orx::sOk : orx::eOutOfMemory",
                                   eOutOfMemory, "Cannot create SchedulerTimerTask instance");
        return eOutOfMemory;
    }
    result = schedules_.LoadFromStorage(storage.get(), serializer.get());
    // eNotFound means that nothing is stored yet, and the core starts with an empty store. Other
    // failures stop the creation.
    if (Failed(result) && result != eNotFound) {
        TraceSchedulerCheckFailure(tracer_.get(), 119, "m_schedules.LoadFromStorage(storage, serialize)",
                                   result, "Cannot load schedules from persistent storage",
                                   "((ORX_SUCCEEDED(_result)) || (eNotFound == _result ))");
        return result;
    }
    return sOk;
}

std::uint32_t SchedulerImpl::AddRef() { return refs_.fetch_add(1) + 1; }

result_t SchedulerImpl::QueryInterface(std::uint32_t, void** out)
{
    if (out)
        *out = nullptr;
    return eNoInterface;
}

// Returns 0 when the last reference goes, even if the core lives on until its run ends. A receiver
// that drops the scheduler from its delivery thus returns into an intact core.
std::uint32_t SchedulerImpl::Release()
{
    const std::uint32_t count = refs_.fetch_sub(1) - 1;
    if (count != 0)
        return count;
    // Inside a run of this core on this thread, the outermost one destroys it at its end.
    if (CoreRun* outermost = OutermostRunOf(this))
        outermost->released = true;
    else
        Destroy();
    return 0;
}

// Wraps work that may lose the core's last reference on the way. The record sits on this stack, so
// it can still be read after the core is destroyed.
template <class Body>
void SchedulerImpl::RunAndRelease(Body body) noexcept
{
    CoreRun run{this, innermost_run};
    innermost_run = &run;
    try {
        body();
    } catch (...) {
        TraceCurrentException(tracer_.get(), kTraceError, kComponentExceptionPrefix);
    }
    // Destroyed with the run still on record: the core knows the thread it goes on.
    if (run.released)
        Destroy();
    // Only locals are used from here on, because this may already be freed.
    innermost_run = run.outer;
}

// FinalRelease comes first, while all members still exist: it stops the work, saves and traces.
void SchedulerImpl::Destroy() noexcept
{
    FinalRelease();
    // The allocator is kept alive across the destruction, so it frees exactly its own block.
    objptr_t<IAllocator> allocator = allocator_;
    void* block = this;
    this->~SchedulerImpl();
    allocator->Free(block);
    DecrementModuleObjectCount();
}

void SchedulerImpl::FinalRelease() noexcept
{
    try {
        ORX_TRACE(tracer_.get(), kTraceDebug) << "sched\t" << "FinalRelease";
        // Waits for a pump on another thread to end. A timer firing that comes meanwhile only
        // tries this mutex and turns back, so the stop below can wait for it without a deadlock.
        std::lock_guard<std::recursive_mutex> pump(pump_mutex_);
        // Stopping comes before saving so that the results of the last deliveries are stored, and
        // the receivers are cleared last because marking a failed row needs them.
        StopScheduling();
        SaveSchedules();
        receivers_.Clear();
        ORX_TRACE(tracer_.get(), kTraceDebug) << "sched\t" << "FinalRelease" << " exit";
    } catch (...) {
        TraceCurrentException(tracer_.get(), kTraceError, kComponentExceptionPrefix);
    }
}

// The receiver is registered before its waiting schedules are enabled again, so that one already
// due finds it. While the scheduler is not started, UpdateTimer may pump right here and call the
// receiver before this method returns.
result_t SchedulerImpl::AttachReceiver(const ScheduleReceiverId& id, IScheduleReceiver* receiver)
{
    const result_t result = receivers_.AttachReceiver(id, receiver);
    if (Failed(result)) {
        TraceSchedulerCheckFailure(tracer_.get(), 215, "m_receivers.AttachReceiver(receiverId, receiver)",
                                   result);
        return result;
    }
    schedules_.ReenableForReceiver(id);
    return UpdateTimer(true);
}

// The receiver's schedules stay in the store. When one comes due, Deliver finds no receiver and
// marks the row failed.
result_t SchedulerImpl::DetachReceiver(const ScheduleReceiverId& id)
{
    const result_t result = receivers_.DetachReceiver(id);
    if (Failed(result)) {
        TraceSchedulerCheckFailure(tracer_.get(), 224, "m_receivers.DetachReceiver(receiverId)", result);
        return result;
    }
    return UpdateTimer(true);
}

result_t SchedulerImpl::GetReceivers(vector_t<ScheduleReceiverId>* out)
{
    return receivers_.GetReceivers(out);
}

result_t SchedulerImpl::GetReceiver(const ScheduleReceiverId& id, IScheduleReceiver** out)
{
    return receivers_.GetReceiver(id, out);
}

// A new schedule can become the nearest one, so the timer is set again when the store's nearest
// time has changed.
result_t SchedulerImpl::SetSchedule(const ScheduleReceiverId& id, std::uint32_t schedule_id,
                                    const SerObjectPtrT<ScheduleBase>& schedule)
{
    const result_t result = schedules_.SetSchedule(id, schedule_id, schedule);
    if (Failed(result)) {
        TraceSchedulerCheckFailure(tracer_.get(), 244,
                                   "m_schedules.SetSchedule(receiverId, scheduleId, schedule)", result);
        return result;
    }
    return UpdateTimer(true);
}

result_t SchedulerImpl::RemoveSchedule(const ScheduleReceiverId& id, std::uint32_t schedule_id)
{
    const result_t result = schedules_.RemoveSchedule(id, schedule_id);
    if (Failed(result)) {
        TraceSchedulerCheckFailure(tracer_.get(), 252, "m_schedules.RemoveSchedule(receiverId, scheduleId)",
                                   result);
        return result;
    }
    return UpdateTimer(true);
}

result_t SchedulerImpl::GetSchedule(const ScheduleReceiverId& id, std::uint32_t schedule_id,
                                    SerObjectPtrT<ScheduleBase>* out)
{
    return schedules_.GetSchedule(id, schedule_id, out);
}

result_t SchedulerImpl::GetSchedules(const ScheduleReceiverId& id, vector_t<ScheduleDescriptor>* out)
{
    return schedules_.GetSchedules(id, out);
}

// Compares the store's nearest fire time with the last one seen and picks one action. A started
// scheduler arms its timer; a stopped one pumps at once if the time has passed and the caller
// allows it. The choice is made under mutex_, but the pump runs after the lock is gone.
result_t SchedulerImpl::UpdateTimer(bool allow_pump)
{
    bool rearm = false;
    bool pump_due = false;
    {
        Lock lock(mutex_);
        const DateTime nearest = schedules_.GetNearestFireTime();
        if (nearest != nearest_) {
            nearest_ = nearest;
            if (running_)
                rearm = true;
            else if (IsValid(nearest) && DateTime::Current() >= nearest)
                pump_due = true;
        } else if (running_ && !armed_) {
            rearm = true;
        }
    }
    result_t result = sOk;
    if (pump_due && allow_pump)
        result = PumpScheduleEvents();
    // Comes after the pump, so a save that is due includes the deliveries just made.
    SaveIfDue();
    if (rearm)
        return ArmTimer();
    return result;
}

// Replaces the current arming with one for nearest_. armed_ becomes true only after Set succeeds;
// after a failure or without a next time it stays false, and the next UpdateTimer of a started
// scheduler tries again.
result_t SchedulerImpl::ArmTimer()
{
    Lock lock(mutex_);
    if (armed_) {
        timer_->Cancel(timer_task_.get());
        armed_ = false;
    } else if (!timer_) {
        const result_t result = LookUpService(locator_.get(), timer_, ITimer::service_id);
        if (Failed(result)) {
            TraceSchedulerCheckFailure(tracer_.get(), 420, "GetInterface(GetServiceLocator(), m_timer.Ref())",
                                       result, "Cannot get ITimer interface");
            return result;
        }
    }
    if (!IsValid(nearest_)) {
        ORX_TRACE(tracer_.get(), kTraceInfo) << "sched\t" << "No next fire time - timer is not set";
        return sOk;
    }
    // An overdue time gives a negative wait, which the minimum also lifts to 100 ms.
    std::int64_t wait = nearest_ - DateTime::Current();
    if (wait < kMinimumTimerWait)
        wait = kMinimumTimerWait;
    // A tick is 100 ns, so 2.5 seconds are 25000000 ticks and 2500 ms. A wait of 50 days is
    // 4320000000 ms, more than 32 bits hold, and is cut to 4294967295; the firing then finds
    // nothing due and the rest is armed anew.
    const std::int64_t milliseconds = wait / 10000;
    const duration_t delay =
        milliseconds > 0xFFFFFFFFLL ? 0xFFFFFFFFu : static_cast<duration_t>(milliseconds);
    const result_t result = timer_->Set(timer_task_.get(), delay);
    if (Failed(result)) {
        TraceSchedulerCheckFailure(tracer_.get(), 446,
                                   "m_timer->Set(m_timerTask, static_cast<duration_t>(waitInMs))",
                                   result, "Cannot set timer");
        return result;
    }
    armed_ = true;
    return sOk;
}

void SchedulerImpl::ProcessEventsByTimer()
{
    RunAndRelease([this] { PumpByTimer(); });
}

// The delivery changes the row's next fire time, so the timer is updated afterwards, but without
// pumping on a pool thread.
void SchedulerImpl::DeliverOnPool(const FiredSchedule& item)
{
    RunAndRelease([&] {
        ProcessSchedule(item);
        UpdateTimer(false);
    });
}

void SchedulerImpl::PumpByTimer()
{
    try {
        ORX_TRACE(tracer_.get(), kTraceDebug) << "sched\t" << "ProcessEventsByTimer";
        objptr_t<ITimer> timer;
        {
            Lock lock(mutex_);
            // The local reference keeps the timer alive while it is called without the lock.
            timer = timer_;
        }
        if (timer)
            timer->Cancel(timer_task_.get());
        {
            Lock lock(mutex_);
            // Marks the firing as used up. Without this UpdateTimer would take the timer for armed
            // and leave it silent when the nearest time is unchanged.
            armed_ = false;
        }
        PumpScheduleEvents();
        // A completed pump has updated the timer already, but one that turned back because another
        // thread was pumping has not.
        UpdateTimer(false);
    } catch (...) {
        TraceCurrentException(tracer_.get(), kTraceError, kComponentExceptionPrefix);
    }
}

// Runs one pump, or returns sOk at once if one is under way. The recursive mutex lets its own
// thread in again, so pump_depth_ catches a receiver that pumps from its delivery.
result_t SchedulerImpl::PumpScheduleEvents()
{
    ORX_TRACE(tracer_.get(), kTraceInfo) << "sched\t" << "PumpScheduleEvents" << " try to enter";
    std::unique_lock<std::recursive_mutex> pump(pump_mutex_, std::try_to_lock);
    // Another thread is pumping, or this thread's own pump is updating its timer.
    if (!pump.owns_lock() || pump_depth_ > 0)
        return sOk;
    ++pump_depth_;
    // Declared after the lock and so destroyed before it: the depth goes down while the mutex that
    // guards it is still held, also when an exception passes.
    struct DepthGuard {
        int& depth;
        ~DepthGuard() { --depth; }
    } depth_guard{pump_depth_};
    ORX_TRACE(tracer_.get(), kTraceInfo) << "sched\t" << "PumpScheduleEvents";
    bool async = false;
    {
        Lock lock(mutex_);
        // Read once for each pump, so a change of mode takes effect with the next one.
        async = async_;
    }
    const result_t result = async ? PumpWithPool() : PumpSynchronously();
    // If more items are due by now, the nested pump turns back at the depth check instead of
    // recursing.
    UpdateTimer(true);
    return result;
}

// Delivers the due items one after another on the calling thread. mutex_ is not held during
// deliveries, so receivers may call back into the scheduler.
result_t SchedulerImpl::PumpSynchronously()
{
    std::vector<FiredSchedule> items;
    const result_t result = schedules_.GetFiredSchedules(DateTime::Current(), &items);
    if (Failed(result)) {
        TraceSchedulerCheckFailure(tracer_.get(), 512,
                                   "m_schedules.GetFiredSchedules(DateTime::Current(), schedules)",
                                   result);
        return result;
    }
    {
        Lock lock(mutex_);
        // Taken before the deliveries, so that a schedule set by a receiver shows up as a change
        // against it.
        nearest_ = schedules_.GetNearestFireTime();
    }
    for (const FiredSchedule& item : items) {
        std::int64_t allowed = 0;
        // Checked with the time just before each delivery, since the ones before it may have taken
        // long. Success codes other than sOk also count as not allowed.
        const result_t check = schedules_.CheckEntryConditions(
            ToStoredTime(DateTime::Current()), item.row, &allowed);
        if (check != sOk)
            schedules_.MarkFailed(item.row, receivers_);
        else
            ProcessSchedule(item);
    }
    return sOk;
}

// Queues one task for each due item and returns without waiting for them. The pool is made on
// first use and kept, even if the mode is switched back later.
result_t SchedulerImpl::PumpWithPool()
{
    std::vector<FiredSchedule> items;
    result_t result = schedules_.GetFiredSchedules(DateTime::Current(), &items);
    if (Failed(result)) {
        TraceSchedulerCheckFailure(tracer_.get(), 535,
                                   "m_schedules.GetFiredSchedules(DateTime::Current(), schedules)",
                                   result);
        return result;
    }
    objptr_t<IThreadPool> pool;
    {
        std::lock_guard<std::recursive_mutex> lock(pool_mutex_);
        if (!pool_) {
            result = pool_maker_(locator_.get(), tracer_.get(), &pool_);
            if (Failed(result)) {
                TraceSchedulerCheckFailure(tracer_.get(), 544, "res", result,
                                           "sched\tPumpScheduleEventsAsync: CreateThreadPool() failed");
                // The items stay due: they are given back as failed deliveries.
                for (const FiredSchedule& item : items)
                    schedules_.MarkFailed(item.row, receivers_);
                return result;
            }
        }
        pool = pool_;
    }
    // Held until all items are queued. A task that finishes early waits for it in UpdateTimer and
    // so sees the final nearest_.
    Lock lock(mutex_);
    nearest_ = schedules_.GetNearestFireTime();
    for (const FiredSchedule& item : items) {
        objptr_t<SchedulerCallbackTask> task(SchedulerCallbackTask::New(this, item));
        if (!task) {
            TraceSchedulerCheckFailure(tracer_.get(), 501, "!!task ? orx::sOk : orx::eOutOfMemory",
                                       eOutOfMemory, "Cannot create SchedulerCallbackTask instance");
            schedules_.MarkFailed(item.row, receivers_);
            // One item that cannot be queued does not hold back the others.
            continue;
        }
        const result_t added = pool->AddTask(task.get(), 0);
        if (Failed(added)) {
            TraceSchedulerCheckFailure(tracer_.get(), 504, "pool->AddTask(task)", added,
                                       "Cannot add task to the thread pool");
            task->Settle();
            schedules_.MarkFailed(item.row, receivers_);
        }
    }
    // Read again because rows marked failed in the loop can have moved the nearest time.
    nearest_ = schedules_.GetNearestFireTime();
    return sOk;
}

// Gives a row back with the same failed mark as a refused delivery, without calling the receiver.
void SchedulerImpl::ReportUndelivered(const FiredSchedule& item)
{
    schedules_.MarkFailed(item.row, receivers_);
}

void SchedulerImpl::ProcessSchedule(const FiredSchedule& item)
{
    ORX_TRACE(tracer_.get(), kTraceDebug)
        << "sched\t" << "ProcessSchedule" << ": schedule "
        << SchedulePairText(item.receiver, item.schedule_id).c_str();
    Deliver(item);
}

// Ends with the row marked either done or failed, once. The held reference keeps the receiver
// alive through the call even if it is detached meanwhile.
void SchedulerImpl::Deliver(const FiredSchedule& item)
{
    objptr_t<IScheduleReceiver> receiver;
    if (Failed(receivers_.GetReceiver(item.receiver, receiver.Ref()))) {
        schedules_.MarkFailed(item.row, receivers_);
        return;
    }
    // A delivery counts as done only when the receiver took it.
    result_t result = CallGuarded([&] { return receiver->OnSchedule(item.schedule_id); });
    // An exception from the receiver arrives here as a failure code too, so it costs this one
    // delivery and not the pump.
    if (Failed(result)) {
        ORX_TRACE(tracer_.get(), kTraceInfo)
            << "sched\t" << "schedule " << SchedulePairText(item.receiver, item.schedule_id).c_str()
            << " processing returns error " << PaddedHexId{static_cast<std::uint32_t>(result)};
        schedules_.MarkFailed(item.row, receivers_);
        return;
    }
    // The recorded time is that of the receiver's return, not the planned fire time.
    schedules_.MarkDone(item.row, DateTime::Current());
}

void SchedulerImpl::SaveIfDue()
{
    if (!schedules_.IsDirty())
        return;
    Lock lock(mutex_);
    const DateTime now = DateTime::Current();
    if (now < next_save_)
        return;
    // Moved on before the save, so a failing save is retried after another interval and not at
    // every call. Changes made 10 and 50 seconds after a save go out together in the first call
    // past 60 seconds.
    next_save_ = now + kSaveInterval;
    SaveSchedules();
}

// Failures are only traced; the store stays dirty and a later save writes the rows.
void SchedulerImpl::SaveSchedules()
{
    objptr_t<IPersistentStorage> storage;
    objptr_t<IStorageSerializer> serializer;
    result_t result = TakeStore(&storage, &serializer, 616, 619);
    if (Failed(result))
        return;
    result = schedules_.SaveToStorage(storage.get(), serializer.get());
    if (Failed(result))
        TraceSchedulerCheckFailure(tracer_.get(), 620, "m_schedules.SaveToStorage(storage, serialize)",
                                   result, "Cannot save schedules to persistent storage");
}

// Overdue schedules are not delivered inside this call: pumping is not allowed, so they go through
// the timer after its minimum wait.
result_t SchedulerImpl::StartScheduling()
{
    ORX_TRACE(tracer_.get(), kTraceInfo) << "sched\t" << "StartScheduling";
    {
        Lock lock(mutex_);
        running_ = true;
    }
    return UpdateTimer(false);
}

// Ends timer firings and pool deliveries, and waits for those under way. Direct pumps still work
// afterwards, because running_ governs only the timer. Failures of the single steps are traced and
// the method still returns sOk.
result_t SchedulerImpl::StopScheduling()
{
    ORX_TRACE(tracer_.get(), kTraceInfo) << "sched\t" << "StopScheduling";
    objptr_t<ITimer> timer;
    {
        Lock lock(mutex_);
        // Cleared first, so that a delivery finishing meanwhile cannot arm the timer again.
        running_ = false;
        timer = timer_;
    }
    if (timer) {
        // Called without mutex_, because the firing it waits for needs that mutex to finish.
        const result_t result = timer->CancelAndWait(timer_task_.get());
        if (Failed(result))
            ORX_TRACE(tracer_.get(), kTraceWarning)
                << "sched\t" << "StopScheduling" << ": CancelTimer failed, res = " << std::hex
                << result;
        // Nothing is armed any more, so a later start arms the timer again.
        Lock lock(mutex_);
        armed_ = false;
    }
    objptr_t<IThreadPool> pool;
    {
        std::lock_guard<std::recursive_mutex> lock(pool_mutex_);
        pool = pool_;
    }
    if (!pool) {
        ORX_TRACE(tracer_.get(), kTraceInfo)
            << "sched\t" << "StopScheduling" << ": thread pool is not initialized, returning";
        return sOk;
    }
    // Queued tasks are cancelled before the wait, which then covers only deliveries already
    // started. No lock is held, since those take mutex_ in UpdateTimer.
    result_t result = pool->CancelAllTasks();
    if (Failed(result))
        ORX_TRACE(tracer_.get(), kTraceWarning)
            << "sched\t" << "StopScheduling" << ": m_threadPool->CancelAllTasks() failed, res = "
            << std::hex << result;
    result = pool->WaitForAllTasks();
    if (Failed(result))
        ORX_TRACE(tracer_.get(), kTraceWarning)
            << "sched\t" << "StopScheduling" << ": m_threadPool->WaitForAllTasks() failed, res = "
            << std::hex << result;
    return sOk;
}

// Besides setting the mode, this takes up the nearest time of the loaded schedules. If one is
// overdue and the scheduler is not started, it is delivered from here; the outcome is not
// reported, and the method returns sOk.
result_t SchedulerImpl::Construct(const SchedulerSettings* settings)
{
    if (!settings)
        return eInvalidArg;
    ORX_TRACE(tracer_.get(), kTraceInfo)
        << "sched\t" << "Construct" << ": async="
        << (settings->asyncConcurrentSchedulesProcessing ? 1 : 0);
    {
        Lock lock(mutex_);
        async_ = settings->asyncConcurrentSchedulesProcessing;
    }
    UpdateTimer(true);
    return sOk;
}

// Changes the mode only: it neither pumps nor touches the timer.
result_t SchedulerImpl::SetSettings(const SchedulerSettings* settings)
{
    if (!settings)
        return eInvalidArg;
    ORX_TRACE(tracer_.get(), kTraceInfo)
        << "sched\t" << "SetSettings" << ": async="
        << (settings->asyncConcurrentSchedulesProcessing ? 1 : 0);
    Lock lock(mutex_);
    async_ = settings->asyncConcurrentSchedulesProcessing;
    return sOk;
}

result_t SchedulerImpl::GetSettings(SchedulerSettings* out)
{
    if (!out)
        return eInvalidArg;
    Lock lock(mutex_);
    out->asyncConcurrentSchedulesProcessing = async_;
    return sOk;
}

result_t SchedulerImpl::GetNextFireTime(std::int64_t time, const ScheduleConditions* conditions,
                                        std::int64_t* out)
{
    if (!conditions || !out)
        return eInvalidArg;
    // The namespace is needed, since the plain name would find this method. The answer depends
    // only on the arguments, so no lock is taken.
    return scheduler::GetNextFireTime(time, *conditions, out);
}

}  // namespace orx::scheduler
