// The record that a thread component keeps for each submitted runnable, handed out by one pool
// as the task's IAsyncOperation handle.
#pragma once

#include <atomic>
#include <cstdint>

#include "intrusive_list.h"
#include "orx/iasync_operation.h"

namespace orx {

class ConditionEvent;
class IRunnable;
class LocatorHolder;

// States only move forward, each change by compare-and-swap or exchange. The task is over once
// the state is above 4.
//
// References: the creator holds one while it works with the item; the component one while the
// item is queued, handed over or running (the same reference passes from the queue or the wait
// node to the worker); a lookup one while it inspects the item; a caller that received the
// item as a handle one.
class PoolTaskItem final : public IAsyncOperation, public IntrusiveListNode<PoolTaskItem> {
public:
    enum State : std::int32_t {
        kQueued = 0,
        kTaken = 1,  // by a worker, or handed to one
        kRunning = 2,
        kRan = 3,
        kCancelled = 5,
        kCompleted = 6,
    };

    // A new item with one reference, counted as a module object; eOutOfMemory.
    static result_t Create(PoolTaskItem** out);

    // Queues `runnable` (one reference) for the component of `holder` (one reference, may be null).
    void Init(IRunnable* runnable, LocatorHolder* holder);

    // Runs the runnable of a taken item with the worker's context value: 0, or eUnexpected when
    // the runnable threw (what Run returns is ignored); eInvalidState when the item was not taken.
    result_t Run(std::int32_t context);
    // Ends a run (or a cancellation) for the waiters.
    void Complete();
    // A worker (or an adder for it) takes a queued item: false when it is no longer queued.
    bool Take();

    // The runnable while the item is queued or running, kept without a reference for lookups.
    IRunnable* identity() const { return identity_.load(); }
    State state() const { return static_cast<State>(state_.load()); }
    // The ordering key in ThreadPool1's queue.
    std::int32_t priority() const { return priority_; }
    void set_priority(std::int32_t priority) { priority_ = priority; }

    std::uint32_t AddRef() override;
    std::uint32_t Release() override;
    // Answers IAsyncOperation only (not the null id).
    result_t QueryInterface(iid_t iid, void** out) override;

    result_t Wait() override;
    result_t WaitFor(std::uint32_t milliseconds) override;
    result_t Cancel() override;

private:
    PoolTaskItem() = default;
    ~PoolTaskItem();
    PoolTaskItem(const PoolTaskItem&) = delete;
    PoolTaskItem& operator=(const PoolTaskItem&) = delete;

    // Cancelled or completed (state 4 is never used).
    static bool IsOver(std::int32_t state) { return state > 4; }
    static void Destroy(PoolTaskItem* item);
    // The completion event, made by the first waiter; null when it cannot be made.
    result_t GetCompletionEvent(ConditionEvent** out);
    template <class WaitOnEvent>
    result_t WaitUntilOver(WaitOnEvent wait);
    void DropRunnable();

    // Used by exactly one party at a time: the initialiser, the one run or the one cancel (each
    // entered by a state change), and the destruction.
    IRunnable* runnable_ = nullptr;
    std::atomic<IRunnable*> identity_{nullptr};
    LocatorHolder* holder_ = nullptr;
    std::atomic<ConditionEvent*> completion_{nullptr};
    std::atomic<std::int32_t> state_{kQueued};
    std::atomic<std::uint32_t> refs_{1};
    std::int32_t priority_ = 0;
};

using TaskList = IntrusiveList<PoolTaskItem>;

// Under the component's mutex: pops items from the head until one can be taken. Items that were
// cancelled while queued are dropped with the list's reference and counted in `*discarded`.
PoolTaskItem* TakeFirstQueued(TaskList& queue, std::uint32_t* discarded);

}  // namespace orx
