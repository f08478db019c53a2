/*
 * Holds the waiting tasks, each at most once, and tells which is due next. tasks_ owns the entries
 * and their task references, while queue_ points into those entries with the earliest due time
 * first. Both must change together, and there is no lock here: Timer calls these methods with its
 * mutex held.
 */
#include "orx/detail/timer_schedule.h"

#include <utility>

namespace orx::timer_detail {

// With period 100 and end 350, span is 251, so the deadline is now + 251 ms: firings at 100 and
// 200 come before it and the one at 300 is the last. Signed 64-bit arithmetic lets an end shorter
// than the period give a negative span, which leaves a single firing.
ScheduleTimes MakeScheduleTimes(std::uint64_t now, std::uint32_t period, bool repeating,
                                std::uint32_t end)
{
    const std::uint64_t interval = MillisecondsToNanoseconds(period);
    std::uint64_t deadline = kNoTime;
    if (!repeating) {
        deadline = now;
        const std::int64_t span = std::int64_t{end} - std::int64_t{period} + 1;
        if (end != 0 && span > 0)
            deadline = now + static_cast<std::uint64_t>(span) * 1000000u;
    }
    return {interval, deadline, now + interval};
}

TimerSchedule::TimerSchedule(IAllocator* allocator)
    : tasks_(StdAllocator<std::pair<IRunnable* const, Entry>>(allocator)),
      queue_(StdAllocator<Entry*>(allocator))
{
}

void TimerSchedule::Schedule(IRunnable* task, std::uint64_t interval, std::uint64_t deadline,
                             std::uint64_t due)
{
    auto found = tasks_.find(task);
    if (found != tasks_.end()) {
        // The queue node is moved, not remade, so replacing a schedule cannot fail.
        Entry& entry = found->second;
        // The entry leaves the queue while due changes, because the queue is ordered by it.
        auto node = queue_.extract(&entry);
        entry.interval = interval;
        entry.deadline = deadline;
        entry.due = due;
        queue_.insert(std::move(node));
        return;
    }
    auto inserted = tasks_.emplace(task, Entry{objptr_t<IRunnable>(task), interval, deadline, due});
    try {
        queue_.insert(&inserted.first->second);
    } catch (...) {
        tasks_.erase(inserted.first);
        throw;
    }
}

objptr_t<IRunnable> TimerSchedule::Remove(IRunnable* task)
{
    auto found = tasks_.find(task);
    if (found == tasks_.end())
        return nullptr;
    // The queue goes first, as its pointer would otherwise outlive the entry.
    queue_.erase(&found->second);
    objptr_t<IRunnable> removed = std::move(found->second.task);
    tasks_.erase(found);
    return removed;
}

void TimerSchedule::Clear()
{
    queue_.clear();
    tasks_.clear();
}

std::uint64_t TimerSchedule::NextDue() const
{
    return queue_.empty() ? kNoTime : (*queue_.begin())->due;
}

std::optional<TimerSchedule::Firing> TimerSchedule::TakeDue(std::uint64_t now)
{
    if (queue_.empty() || now < (*queue_.begin())->due)
        return std::nullopt;
    auto node = queue_.extract(queue_.begin());
    Entry& entry = *node.value();
    if (entry.deadline == kNoTime || entry.deadline > now) {
        // Counted from now, not from the old due time, so periods missed by a late wake-up are not
        // made up.
        entry.due = now + entry.interval;
        queue_.insert(std::move(node));
        return Firing{entry.task, false};
    }
    // The reference is moved out first, since erasing destroys the entry.
    objptr_t<IRunnable> task = std::move(entry.task);
    tasks_.erase(task.get());
    return Firing{std::move(task), true};
}

}  // namespace orx::timer_detail
