/*
 * Carries one submitted runnable from the queue to its end, with `state_` deciding who may touch
 * it. Take and Cancel compete to swap the state away from kQueued, so only one of them wins. A
 * taken item needs Run and then Complete, which wakes the waiters; Cancel calls Complete itself.
 * The completion event is made on the first wait that finds the task unfinished, so an item nobody
 * waits for never allocates one.
 */
#include "pool_task_item.h"

#include <memory>
#include <new>
#include <utility>

#include "condition_event.h"
#include "locator_holder.h"
#include "orx/irunnable.h"
#include "orx/module_object_count.h"

namespace orx {

result_t PoolTaskItem::Create(PoolTaskItem** out)
{
    PoolTaskItem* item = new (std::nothrow) PoolTaskItem();
    if (!item)
        return eOutOfMemory;
    IncrementModuleObjectCount();
    *out = item;
    return sOk;
}

PoolTaskItem::~PoolTaskItem()
{
    delete completion_.load();
    DropRunnable();
}

// The holder outlives the item's memory, and the module count drops last.
void PoolTaskItem::Destroy(PoolTaskItem* item)
{
    LocatorHolder* holder = item->holder_;
    delete item;
    if (holder)
        holder->Release();
    DecrementModuleObjectCount();
}

void PoolTaskItem::Init(IRunnable* runnable, LocatorHolder* holder)
{
    state_.exchange(kQueued);
    // The new reference is taken before the old one is dropped, so passing the runnable that the
    // item already holds cannot destroy it in between. The holder below is replaced in the same
    // order.
    runnable->AddRef();
    DropRunnable();
    runnable_ = runnable;
    identity_.store(runnable);
    if (holder)
        holder->AddRef();
    if (holder_)
        holder_->Release();
    holder_ = holder;
}

void PoolTaskItem::DropRunnable()
{
    if (IRunnable* runnable = std::exchange(runnable_, nullptr))
        runnable->Release();
}

bool PoolTaskItem::Take()
{
    std::int32_t expected = kQueued;
    return state_.compare_exchange_strong(expected, kTaken);
}

result_t PoolTaskItem::Run(std::int32_t context)
{
    std::int32_t expected = kTaken;
    if (!state_.compare_exchange_strong(expected, kRunning))
        return eInvalidState;
    // Keeps the item alive for the stores after the run, even if the runnable's own code leads to
    // the other references being dropped.
    AddRef();
    IRunnable* runnable = std::exchange(runnable_, nullptr);
    result_t result = sOk;
    try {
        runnable->Run(context);
    } catch (...) {
        result = eUnexpected;
    }
    runnable->Release();
    identity_.store(nullptr);
    state_.store(kRan);
    Release();
    return result;
}

// The state is published before the event is read, and a waiter reads the state after it
// installed the event: one of the two always sees the other.
void PoolTaskItem::Complete()
{
    std::int32_t before = kRan;
    // For a cancelled item the swap fails but leaves kCancelled in `before`, so its waiters are
    // woken too. In other states, such as kRunning or an earlier kCompleted, the call does
    // nothing.
    const bool completed = state_.compare_exchange_strong(before, kCompleted);
    if (completed || before == kCancelled) {
        if (ConditionEvent* event = completion_.load())
            event->Set();
    }
}

result_t PoolTaskItem::Cancel()
{
    std::int32_t before = kQueued;
    if (state_.compare_exchange_strong(before, kCancelled)) {
        DropRunnable();
        identity_.store(nullptr);
        Complete();
        return sOk;
    }
    // The failed swap has put the actual state in `before`: a repeated Cancel finds 5 and
    // succeeds, while a taken (1), running (2) or completed (6) item refuses.
    return before == kCancelled ? sOk : eInvalidState;
}

result_t PoolTaskItem::GetCompletionEvent(ConditionEvent** out)
{
    ConditionEvent* installed = completion_.load();
    if (!installed) {
        std::unique_ptr<ConditionEvent> fresh;
        const result_t result = ConditionEvent::Create(ConditionEvent::ResetMode::kManual, &fresh);
        // On failure the exchange writes the winner's pointer into `installed`, so the result is
        // valid either way. The item owns the installed event until its destructor.
        if (Failed(result))
            return result;
        // Concurrent first waiters agree on one event; the loser's goes again.
        if (completion_.compare_exchange_strong(installed, fresh.get()))
            installed = fresh.release();
    }
    *out = installed;
    return sOk;
}

template <class WaitOnEvent>
result_t PoolTaskItem::WaitUntilOver(WaitOnEvent wait)
{
    if (IsOver(state_.load()))
        return sOk;
    ConditionEvent* event = nullptr;
    const result_t result = GetCompletionEvent(&event);
    if (Failed(result))
        return result;
    // Complete may have looked for an event just before this one was installed and set nothing.
    // Without this second look, an untimed wait would then never end.
    if (IsOver(state_.load()))
        return sOk;
    return wait(*event);
}

result_t PoolTaskItem::Wait()
{
    return WaitUntilOver([](ConditionEvent& event) { return event.Wait(); });
}

result_t PoolTaskItem::WaitFor(std::uint32_t milliseconds)
{
    return WaitUntilOver([milliseconds](ConditionEvent& event) { return event.WaitFor(milliseconds); });
}

std::uint32_t PoolTaskItem::AddRef() { return refs_.fetch_add(1) + 1; }

std::uint32_t PoolTaskItem::Release()
{
    const std::uint32_t count = refs_.fetch_sub(1) - 1;
    if (count == 0)
        Destroy(this);
    return count;
}

result_t PoolTaskItem::QueryInterface(iid_t iid, void** out)
{
    if (!out)
        return eInvalidArg;
    if (iid != IAsyncOperation::interface_id) {
        *out = nullptr;
        return eNoInterface;
    }
    AddRef();
    *out = static_cast<IAsyncOperation*>(this);
    return sOk;
}

// The count is added to and not reset, so the caller initialises it. With two cancelled items
// ahead of a queued one, it rises by 2 and the third item is returned, still carrying the list's
// reference.
PoolTaskItem* TakeFirstQueued(TaskList& queue, std::uint32_t* discarded)
{
    while (PoolTaskItem* item = queue.PopFront()) {
        if (item->Take())
            return item;
        item->Release();
        ++*discarded;
    }
    return nullptr;
}

}  // namespace orx
