/*
 * Runs tasks at set times on a thread pool. A scheduling call puts the task into schedule_ and
 * signals wake_ when needed; the timer thread sleeps until the earliest due time, takes the due
 * task and gives it to pool_ in a wrapper, whose end comes back through FiringEnded. in_flight_
 * keeps one record per task, so that a task still running is not started again beside itself
 * unless cancelling has dropped its record. mutex_ guards this state and is released before
 * CancelAndWait or WaitForOtherFirings waits on the pool, because an ending firing needs it to
 * report.
 */
#include "orx/timer.h"

#include <algorithm>
#include <functional>
#include <new>
#include <system_error>
#include <thread>
#include <utility>

#include "orx/exception.h"
#include "orx/exception_mapping.h"
#include "orx/generic_object_factory.h"
#include "orx/module_thread_context.h"
#include "orx/trace_message.h"
#include "orx/trace_operands.h"
#include "threads_class_switch.h"
#include "timer_task_wrapper.h"

namespace orx {

namespace {

using timer_detail::FiringFrame;
using timer_detail::kNoTime;
using timer_detail::MonotonicNow;
using timer_detail::TimerTaskWrapper;

// The source position that the timer's construction failures name.
constexpr const char* kTimerSource = "timer";

constexpr const char* kTag = "orx_tim\t";

[[noreturn]] void ThrowSystemError(std::int32_t line, result_t result, std::u16string_view text)
{
    SystemException exception(kTimerSource, line, result);
    exception.SetMessage(text);
    throw exception;
}

}  // namespace

// --- construction and destruction

Timer::Timer(IServiceLocator* locator, PoolSource pool_source)
    : ObjectRootEx(locator),
      schedule_(GetAllocator()),
      in_flight_(StdAllocator<InFlight>(GetAllocator()))
{
    // The event must exist before the thread starts, since RunLoop waits on it while nothing is
    // scheduled.
    if (const result_t created = wake_.Create(); Failed(created))
        ThrowSystemError(190, created, u"Can't create timer event");
    thread_.Start(this);
    ORX_TRACE(GetTracer(), kTraceInfo) << kTag << "Timer initialized";
    objptr_t<IThreadPool> pool = pool_source(locator);
    // The timer thread is already running, so pool_ is set under the lock that StartFiring's
    // callers hold when it reads pool_.
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    pool_ = std::move(pool);
}

Timer::~Timer()
{
    ORX_TRACE(GetTracer(), kTraceDebug) << kTag << "Timer::~Timer";
    {
        // Once stop_ is set under the lock, StartFiring refuses new firings and missed final ones
        // alike, so no further work reaches the pool.
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        stop_ = true;
        wake_.Set();
        schedule_.Clear();
    }
    thread_.Join();
    // Firings already in the pool run to their end; they report to this timer. A firing that
    // released the timer cannot be waited for by itself (nor by a private pool let go on its
    // worker).
    const bool inside_own_firing = FiringFrame::AnyOf(this, [](const FiringFrame&) { return true; });
    if (inside_own_firing)
        WaitForOtherFirings();
    else if (pool_)
        pool_->WaitForAllTasks();
    ORX_TRACE(GetTracer(), kTraceInfo) << kTag << "Timer destroyed";
}

bool Timer::RunsOwnFiring(const IRunnable* task) const
{
    return FiringFrame::AnyOf(this, [task](const FiringFrame& frame) { return frame.task == task; });
}

// Used when the destructor runs inside one of this timer's own firings. It first marks this
// thread's frames with timer_gone, so that they do not call FiringEnded on a destroyed timer; the
// predicate returns false to reach every frame. Then it waits for the remaining records in task
// order: with tasks A < B < C and B being the caller's own firing, it waits for A, then C. The
// search key moves strictly forward, so the loop ends.
void Timer::WaitForOtherFirings()
{
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        FiringFrame::AnyOf(this, [](FiringFrame& frame) {
            frame.timer_gone = true;
            return false;
        });
    }
    const auto waits_for = [this](const InFlight& record) {
        const IRunnable* wrapper = record.running.get();
        return wrapper && !FiringFrame::AnyOf(this, [wrapper](const FiringFrame& frame) {
            return frame.wrapper == wrapper;
        });
    };
    // One record at a time in task order: a firing that ends meanwhile removes its record.
    const IRunnable* waited = nullptr;
    for (;;) {
        objptr_t<IRunnable> wrapper;
        {
            std::lock_guard<std::recursive_mutex> lock(mutex_);
            const auto next =
                std::find_if(in_flight_.begin(), in_flight_.end(), [&](const InFlight& record) {
                    return (!waited || std::less<const IRunnable*>()(waited, record.task.get())) &&
                           waits_for(record);
                });
            if (next == in_flight_.end())
                return;
            waited = next->task.get();
            // This reference keeps the wrapper alive once the lock is released and the ending
            // firing erases its record.
            wrapper = next->running;
        }
        pool_->WaitTask(wrapper.get());
    }
}

void Timer::Thread::Start(Timer* timer)
{
    try {
        thread_ = std::thread([timer] { timer->RunThread(); });
        // Set only after the thread exists; if the start fails, thread_ is not joinable and Join
        // returns without touching timer_.
        timer_ = timer;
    } catch (const std::system_error& error) {
        ThrowSystemError(194, ErrnoToResult(error.code().value()), u"Can't create timer thread");
    }
}

void Timer::Thread::Join()
{
    if (!thread_.joinable())
        return;
    timer_->RequestStop();
    thread_.join();
}

// The flag alone is not enough: with an empty schedule the thread sleeps without a time limit and
// sees stop_ only after a signal.
void Timer::RequestStop()
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    stop_ = true;
    wake_.Set();
}

// --- scheduling

result_t Timer::Set(IRunnable* task, duration_t delay)
{
    // Neither repeating nor given an end, the task gets a deadline equal to the present time, so
    // TakeDue treats its first firing as the last.
    return Schedule(task, delay, false, 0);
}

result_t Timer::SetRepeating(IRunnable* task, duration_t period)
{
    // With a zero period TakeDue would make the task due again at once, and the timer thread would
    // loop without ever sleeping.
    if (period == 0)
        return eInvalidArg;
    return Schedule(task, period, true, 0);
}

result_t Timer::SetRepeatingUntil(IRunnable* task, duration_t period, duration_t end)
{
    // A zero period is accepted only without an end, where it means one firing that is due
    // immediately.
    if (period == 0 && end != 0)
        return eInvalidArg;
    return Schedule(task, period, false, end);
}

result_t Timer::Schedule(IRunnable* task, duration_t period, bool repeating, duration_t end)
{
    if (!task)
        return eInvalidArg;
    if (thread_failed_) {
        ORX_TRACE(GetTracer(), kTraceError) << kTag << "Cannot schedule timer task " << "("
                                            << Decimal64(TaskId(task)) << ")"
                                            << ": timer thread finished";
        return eInvalidState;
    }
    const std::uint64_t now = MonotonicNow();
    const timer_detail::ScheduleTimes times =
        timer_detail::MakeScheduleTimes(now, period, repeating, end);
    try {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        schedule_.Schedule(task, times.interval, times.deadline, times.due);
        // The thread wakes in time by itself when it waits for a time not later than this one.
        if (next_wake_ != kNoTime && times.due >= next_wake_ && now <= next_wake_)
            return sOk;
        // The signal is skipped only while a timed sleep is known to end early enough. With
        // next_wake_ at 500, a task due at 800 needs no signal and one due at 300 does. If now is
        // already 600, next_wake_ is out of date and the thread is signalled as well.
        return wake_.Set();
    } catch (const std::bad_alloc&) {
        return eOutOfMemory;
    } catch (...) {
        return eUnspecifiedError;
    }
}

// --- cancelling

result_t Timer::RemoveTask(IRunnable* task, objptr_t<IRunnable>& removed)
{
    // The caller must hold mutex_. The reference goes out through removed, so that the caller can
    // release the task after unlocking.
    removed = schedule_.Remove(task);
    if (!removed) {
        ORX_TRACE(GetTracer(), kTraceInfo)
            << kTag << "Cancel: task not found " << "count:" << Decimal64(schedule_.task_count())
            << "," << Decimal64(schedule_.queue_count());
        return sFalse;
    }
    ORX_TRACE(GetTracer(), kTraceDebug)
        << kTag << "Wakeup thread " << "count:" << Decimal64(schedule_.task_count()) << ","
        << Decimal64(schedule_.queue_count());
    return wake_.Set();
}

// Only takes the task out of the schedule. A firing already in the pool goes on, and a final
// firing marked as missed still runs after it; CancelAndWait stops that one too.
result_t Timer::Cancel(IRunnable* task)
{
    if (!task)
        return eInvalidArg;
    return CallGuarded([&] {
        ORX_TRACE(GetTracer(), kTraceInfo)
            << kTag << "Cancel:" << "(" << Decimal64(TaskId(task)) << ")";
        objptr_t<IRunnable> removed;  // released after the lock
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        return RemoveTask(task, removed);
    });
}

// Cancels the task and does not return while its firing runs, except when called from that firing
// itself, which gets sFalse. The record is erased under the lock, so the firing's later
// FiringEnded finds nothing to do, and the copied wrapper reference keeps the firing alive for the
// pool calls that follow.
result_t Timer::CancelAndWait(IRunnable* task)
{
    if (!task)
        return eInvalidArg;
    return CallGuarded([&] {
        ORX_TRACE(GetTracer(), kTraceInfo)
            << kTag << "CancelAndWait:" << "(" << Decimal64(TaskId(task)) << ")";
        objptr_t<IRunnable> removed;
        objptr_t<IRunnable> wrapper;
        result_t result = sOk;
        {
            std::lock_guard<std::recursive_mutex> lock(mutex_);
            result = RemoveTask(task, removed);
            // A task that is no longer scheduled gives sFalse and goes on from here: TakeDue
            // removes a task at its last firing, which may still be running.
            if (Failed(result))
                return result;
            auto found = FindInFlight(task);
            if (found != in_flight_.end()) {
                // A firing that cancels its own task is not waited for by itself.
                if (!RunsOwnFiring(task))
                    wrapper = found->running;
                else
                    result = sFalse;
                // Dropping the record also drops a final firing marked as missed.
                in_flight_.erase(found);
                ORX_TRACE(GetTracer(), kTraceDebug)
                    << kTag << "Cancel running task " << "(" << Decimal64(TaskId(task)) << ")";
            }
        }
        if (!wrapper)
            return result;
        // Outside the lock, so that a firing that ends meanwhile can report to the timer.
        ORX_TRACE(GetTracer(), kTraceInfo) << kTag << "Cancel task in threadpool";
        // When the pool answers sFalse, the firing is waited for, and the caller still receives
        // sFalse rather than sOk.
        const result_t cancelled = pool_->CancelTask(wrapper.get());
        if (cancelled == sFalse)
            pool_->WaitTask(wrapper.get());
        return cancelled;
    });
}

// --- the timer thread

void Timer::RunThread() noexcept
{
    // An exception that left the thread function would end the process. It is caught here instead,
    // and thread_failed_ makes later Schedule calls return eInvalidState.
    try {
        std::unique_lock<std::recursive_mutex> lock(mutex_);
        RunLoop(lock);
    } catch (const std::exception& error) {
        thread_failed_ = true;
        ORX_TRACE(GetTracer(), kTraceError) << kTag << "Timer thread exception" << error.what();
    } catch (...) {
        thread_failed_ = true;
        ORX_TRACE(GetTracer(), kTraceError) << kTag << "Timer thread exception";
    }
    ORX_TRACE(GetTracer(), kTraceInfo) << kTag << "Timer thread finished";
}

void Timer::RunLoop(std::unique_lock<std::recursive_mutex>& lock)
{
    while (!stop_) {
        const std::uint64_t now = MonotonicNow();
        const std::uint64_t due = schedule_.NextDue();
        if (due == kNoTime || now < due) {
            // Sleeps until the earliest due time or until a scheduling call needs it earlier.
            next_wake_ = due;
            // Scheduling, cancelling and ending firings need the lock while the thread sleeps.
            // Waking too early does no harm, as the loop reads the clock and the earliest due time
            // again.
            lock.unlock();
            wake_.Wait(due == kNoTime ? std::nullopt : timer_detail::WaitMilliseconds(due, now));
            lock.lock();
            continue;
        }
        // A firing is certain here: the due time was checked against the same now, and the lock
        // has been held since.
        std::optional<timer_detail::TimerSchedule::Firing> firing = schedule_.TakeDue(now);
        try {
            StartFiring(firing->task, nullptr, firing->last);
        } catch (const std::bad_alloc& error) {
            // Only this firing is lost; the thread goes on with the others.
            ORX_TRACE(GetTracer(), kTraceError) << kTag << "Timer thread exception"
                                                << error.what();
        }
    }
}

// --- firings

void Timer::StartFiring(const objptr_t<IRunnable>& task, InFlight* record, bool last)
{
    // Must be called with mutex_ held. RunLoop passes no record; FiringEnded passes the existing
    // one to run a missed final firing.
    if (stop_)
        return;
    // For example, with period 100, end 350 and a run of 250 ms starting at 100, the firing at 200
    // is skipped and the one at 300, being the last, is marked as missed. It starts at 350, when
    // the first run ends.
    if (!record) {
        auto found = FindInFlight(task.get());
        if (found == in_flight_.end()) {
            found = in_flight_.insert(InFlightPlace(task.get()), InFlight{task, {}, false});
        } else if (found->running) {
            // The previous firing still runs: a repeating firing is skipped, the final one
            // runs as soon as the running one ends.
            if (last)
                found->missed = true;
            return;
        }
        record = &*found;
    }
    objptr_t<IRunnable> wrapper;
    *wrapper.Ref() = TimerTaskWrapper::Create(this, task);
    if (!wrapper) {
        ORX_TRACE(GetTracer(), kTraceError)
            << kTag << "Cannot create timer task wrapper, possibly memory exhausted";
        RemoveInFlight(task.get());
        return;
    }
    result_t added = sOk;
    try {
        added = pool_->AddTask(wrapper.get(), 0);
    } catch (...) {
        // The record goes before the exception does, so no entry is left for a firing that the
        // pool did not take.
        RemoveInFlight(task.get());
        throw;
    }
    if (Failed(added)) {
        ORX_TRACE(GetTracer(), kTraceError)
            << kTag << "Cannot start timer task " << "(" << Decimal64(TaskId(task.get())) << ")"
            << ": err=" << added;
        RemoveInFlight(task.get());
        return;
    }
    // The worker may already have finished the task by now, but its FiringEnded waits for the lock
    // held here and so finds running set to its own wrapper.
    record->running = std::move(wrapper);
}

// Called on the pool's worker when a wrapper's run ends. It either starts the missed final firing
// in the same record or removes the record.
void Timer::FiringEnded(IRunnable* wrapper, IRunnable* task) noexcept
{
    // Released after the lock: a task's last reference may run code that uses the timer.
    InFlight finished_record;
    try {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        auto found = FindInFlight(task);
        // No record of this firing: it was cancelled and waited for, or a later firing owns
        // the record now.
        if (found == in_flight_.end() || found->running.get() != wrapper)
            return;
        if (found->missed && !stop_) {
            ORX_TRACE(GetTracer(), kTraceDebug) << kTag << "Add missed timer task to threadpool "
                                                << "(" << Decimal64(TaskId(found->task.get()))
                                                << ")";
            found->missed = false;
            finished_record.running = std::move(found->running);
            // StartFiring may erase the record when it fails, so the task is passed through a
            // reference held outside it.
            const objptr_t<IRunnable> kept = found->task;
            StartFiring(kept, &*found, true);
            return;
        }
        finished_record = std::move(*found);
        in_flight_.erase(found);
    } catch (...) {
        // Nothing can be reported from the end of a pool task; the record stays.
    }
}

// in_flight_ is sorted by task address. This gives the first record not before the task, which is
// both where a search looks and where an insertion keeps the order. std::less orders unrelated
// pointers reliably, which a plain < does not promise.
Timer::InFlightList::iterator Timer::InFlightPlace(IRunnable* task)
{
    return std::lower_bound(in_flight_.begin(), in_flight_.end(), task,
                            [](const InFlight& record, IRunnable* key) {
                                return std::less<IRunnable*>()(record.task.get(), key);
                            });
}

Timer::InFlightList::iterator Timer::FindInFlight(IRunnable* task)
{
    const auto at = InFlightPlace(task);
    return at != in_flight_.end() && at->task.get() == task ? at : in_flight_.end();
}

void Timer::RemoveInFlight(IRunnable* task)
{
    auto found = FindInFlight(task);
    if (found != in_flight_.end())
        in_flight_.erase(found);
}

// Combines the two addresses so that traces of one task on one timer carry the same number: task
// 0x5010 on a timer at 0x5000 gives 0x10.
std::uint64_t Timer::TaskId(const IRunnable* task) const
{
    return reinterpret_cast<std::uintptr_t>(task) ^
           reinterpret_cast<std::uintptr_t>(static_cast<const ITimer*>(this));
}

// --- the two classes

namespace timer_detail {

// Each step throws on failure, so the constructor receives only a pool whose Init has succeeded.
objptr_t<IThreadPool> CreatePrivatePool(IServiceLocator* locator)
{
    constexpr clsid_t kThreadPool1ClassId = 0x1B494082;
    // One worker stays; up to 64 run firings at once, idle ones leave after a second.
    constexpr ThreadPoolParams kParams = {1, 64, 0, false, 0, 0, 0x1000000, 1000};

    objptr_t<IObjectFactory> factory;
    result_t result = ThreadsGetObjectFactory(locator, kThreadPool1ClassId, factory.Ref());
    if (Failed(result))
        ThrowSystemError(296, result, u"failed to get ThreadPool1 factory");
    objptr_t<IThreadPool> pool;
    result = factory->CreateInstance(locator, IThreadPool::interface_id,
                                     reinterpret_cast<void**>(pool.Ref()));
    if (Failed(result))
        ThrowSystemError(301, result, u"failed to create ThreadPool1 instance");
    result = pool->Init(&kParams, GetModuleThreadContext());
    if (Failed(result))
        ThrowSystemError(317, result, u"failed to init ThreadPool1 instance");
    return pool;
}

}  // namespace timer_detail

namespace {

objptr_t<IThreadPool> SharedPool(IServiceLocator* locator)
{
    objptr_t<IThreadPool> pool;
    *pool.Ref() = GetInterface<IThreadPool>(locator);
    return pool;
}

}  // namespace

OwnPoolTimer::OwnPoolTimer(IServiceLocator* locator)
    : Timer(locator, &timer_detail::CreatePrivatePool)
{
}

SharedPoolTimer::SharedPoolTimer(IServiceLocator* locator)
    : Timer(locator, &SharedPool)
{
}

// An unknown class id also sets *out to null, so the caller is not left with an old pointer.
result_t TimerGetObjectFactory(IServiceLocator*, clsid_t class_id, IObjectFactory** out)
{
    if (!out)
        return eInvalidArg;
    switch (class_id) {
    case kOwnPoolTimerClassId: *out = StaticObjectFactory<OwnPoolTimer>(); return sOk;
    case kSharedPoolTimerClassId: *out = StaticObjectFactory<SharedPoolTimer>(); return sOk;
    default: *out = nullptr; return eNotImplemented;
    }
}

}  // namespace orx
