// The timer's schedule: the table of scheduled tasks and the queue of their due times.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>

#include "orx/irunnable.h"
#include "orx/objptr.h"
#include "orx/std_allocator.h"
#include "orx/detail/timer_clock.h"

namespace orx::timer_detail {

// The three times of one schedule, from the arguments of Set (repeating false, end 0),
// SetRepeating (repeating true) and SetRepeatingUntil (repeating false) at `now`.
struct ScheduleTimes {
    std::uint64_t interval;
    std::uint64_t deadline;
    std::uint64_t due;
};

// A one-shot schedule has the deadline `now`, so its first firing is its last. With an end, runs
// are re-armed while they happen before now + (end - period + 1) ms; an end shorter than the
// period gives a one-shot schedule instead of a span that wraps around 32 bits.
ScheduleTimes MakeScheduleTimes(std::uint64_t now, std::uint32_t period, bool repeating,
                                std::uint32_t end);

class TimerSchedule {
public:
    // One firing taken from the schedule: `last` when the task left the schedule with it.
    struct Firing {
        objptr_t<IRunnable> task;
        bool last;
    };

    // Table and queue nodes come from `allocator` (the C heap when null).
    explicit TimerSchedule(IAllocator* allocator);
    TimerSchedule(const TimerSchedule&) = delete;
    TimerSchedule& operator=(const TimerSchedule&) = delete;

    // Schedules `task` (kept with a reference) to fall due at `due`, then every `interval`
    // while a firing happens before `deadline` (kNoTime: no deadline). An earlier schedule of
    // the task is replaced in its one table entry. Throws std::bad_alloc, with nothing changed.
    void Schedule(IRunnable* task, std::uint64_t interval, std::uint64_t deadline,
                  std::uint64_t due);
    // Takes the task out of the schedule; its reference, or null when it was not scheduled.
    objptr_t<IRunnable> Remove(IRunnable* task);
    void Clear();

    // The earliest due time; kNoTime when nothing is scheduled.
    std::uint64_t NextDue() const;
    // The first entry when it is due at `now`. It is re-armed at now + interval (late firings
    // are not made up) while its deadline is later than `now`, else it leaves the schedule.
    std::optional<Firing> TakeDue(std::uint64_t now);

    bool empty() const { return tasks_.empty(); }
    std::size_t task_count() const { return tasks_.size(); }
    std::size_t queue_count() const { return queue_.size(); }

private:
    struct Entry {
        objptr_t<IRunnable> task;
        std::uint64_t interval;
        std::uint64_t deadline;
        std::uint64_t due;
    };
    // Due time first; equal due times go in ascending task address.
    struct DueOrder {
        bool operator()(const Entry* a, const Entry* b) const
        {
            if (a->due != b->due)
                return a->due < b->due;
            return std::less<IRunnable*>()(a->task.get(), b->task.get());
        }
    };
    using TaskTable = std::map<IRunnable*, Entry, std::less<IRunnable*>,
                               StdAllocator<std::pair<IRunnable* const, Entry>>>;
    using DueQueue = std::set<Entry*, DueOrder, StdAllocator<Entry*>>;

    TaskTable tasks_;
    DueQueue queue_;
};

}  // namespace orx::timer_detail
