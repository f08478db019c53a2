// The timer service: one timer thread per timer sleeps on the monotonic clock until the earliest
// due task and hands every due task to a thread pool; no task ever runs on the timer thread.
// The two classes differ only in that pool: OwnPoolTimer makes a private ThreadPool1,
// SharedPoolTimer uses the locator's shared pool.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "orx/detail/pipe_event.h"
#include "orx/detail/timer_schedule.h"
#include "orx/iobject_factory.h"
#include "orx/irunnable.h"
#include "orx/ithread_pool.h"
#include "orx/itimer.h"
#include "orx/object.h"
#include "orx/object_root.h"
#include "orx/objptr.h"
#include "orx/std_allocator.h"

namespace orx {

constexpr clsid_t kOwnPoolTimerClassId = 0x002849BC;
constexpr clsid_t kSharedPoolTimerClassId = 0x0BD71EB0;

// The timer class switch: for the two timer classes a factory in static storage (its AddRef and
// Release do nothing) and sOk; for any other id null and eNotImplemented. The locator is not
// used.
result_t TimerGetObjectFactory(IServiceLocator* locator, clsid_t class_id, IObjectFactory** out);

class Timer : public ITimer, public ObjectRootEx<AllocatorTracerLocatorStrategy> {
public:
    using Interfaces = InterfaceList<ITimer>;
    using CreationPolicy = LocatorObjectFactory;

    // A null task is refused with eInvalidArg, and so is a repeating schedule with period 0 (it
    // would keep the timer thread firing without pause). eInvalidState once the timer thread has
    // ended on a failure.
    result_t Set(IRunnable* task, duration_t delay) override;
    result_t SetRepeating(IRunnable* task, duration_t period) override;
    result_t SetRepeatingUntil(IRunnable* task, duration_t period, duration_t end) override;
    result_t Cancel(IRunnable* task) override;
    result_t CancelAndWait(IRunnable* task) override;

    // Reported by the pool task `wrapper` of a firing of `task` when the run is over, also
    // when it threw.
    void FiringEnded(IRunnable* wrapper, IRunnable* task) noexcept;

protected:
    // How a timer class obtains the pool its firings run on; throws when it cannot.
    using PoolSource = objptr_t<IThreadPool> (*)(IServiceLocator* locator);

    // Starts the timer thread and attaches the pool. Throws GetInterfaceException for a missing
    // service and SystemException when the wake-up pipe, the thread or the pool cannot be made.
    Timer(IServiceLocator* locator, PoolSource pool_source);
    // Waits for the firings in the pool; released inside one of its own firings, for all but
    // that one.
    ~Timer();

private:
    // A firing handed to the pool and not yet finished; sorted by task address.
    struct InFlight {
        objptr_t<IRunnable> task;
        objptr_t<IRunnable> running;  // the wrapper of the firing in the pool
        bool missed = false;          // a final firing waits for the running one
    };
    using InFlightList = std::vector<InFlight, StdAllocator<InFlight>>;

    // Stops and joins the timer thread when the timer goes, also a partly built one.
    class Thread {
    public:
        Thread() = default;
        Thread(const Thread&) = delete;
        Thread& operator=(const Thread&) = delete;
        ~Thread() { Join(); }
        void Start(Timer* timer);
        void Join();

    private:
        Timer* timer_ = nullptr;
        std::thread thread_;
    };

    result_t Schedule(IRunnable* task, duration_t period, bool repeating, duration_t end);
    result_t RemoveTask(IRunnable* task, objptr_t<IRunnable>& removed);
    void RequestStop();
    void RunThread() noexcept;
    void RunLoop(std::unique_lock<std::recursive_mutex>& lock);
    void StartFiring(const objptr_t<IRunnable>& task, InFlight* record, bool last);
    // Where a record of the task is or would be (binary search on the task address).
    InFlightList::iterator InFlightPlace(IRunnable* task);
    InFlightList::iterator FindInFlight(IRunnable* task);
    void RemoveInFlight(IRunnable* task);
    // Whether the calling thread runs a firing of `task` from this timer.
    bool RunsOwnFiring(const IRunnable* task) const;
    // For a timer released inside one of its firings: waits for every other firing and marks
    // the caller's own firings so that they report nothing to the timer.
    void WaitForOtherFirings();
    std::uint64_t TaskId(const IRunnable* task) const;

    std::recursive_mutex mutex_;
    bool stop_ = false;
    timer_detail::TimerSchedule schedule_;
    // The due time the thread waits for; kNoTime while it waits without a limit.
    std::uint64_t next_wake_ = timer_detail::kNoTime;
    timer_detail::PipeEvent wake_;
    objptr_t<IThreadPool> pool_;
    InFlightList in_flight_;
    // Set once the thread has ended on a failure: nothing would fire any more.
    std::atomic<bool> thread_failed_{false};
    // Last, so that it is stopped first while everything it uses still stands.
    Thread thread_;
};

class OwnPoolTimer : public Timer {
protected:
    // A private ThreadPool1 {1, 64, 0, false, 0, 0, 0x1000000, 1000}.
    explicit OwnPoolTimer(IServiceLocator* locator);
    ~OwnPoolTimer() = default;
};

namespace timer_detail {

// The private ThreadPool1 of an OwnPoolTimer, made through the module's class switch and
// initialised with {1, 64, 0, false, 0, 0, 0x1000000, 1000}. Throws SystemException.
objptr_t<IThreadPool> CreatePrivatePool(IServiceLocator* locator);

}  // namespace timer_detail

class SharedPoolTimer : public Timer {
protected:
    // The locator's shared pool, IThreadPool 0x0BAD44EB.
    explicit SharedPoolTimer(IServiceLocator* locator);
    ~SharedPoolTimer() = default;
};

}  // namespace orx
