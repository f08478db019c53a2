#include "worker_pool_core.h"

#include <algorithm>
#include <utility>

#include "locator_holder.h"
#include "orx/ithread_context.h"
#include "orx/ithread_context_generator.h"
#include "pool_limits.h"
#include "pool_thread_starter.h"
#include "thread_procedure.h"

namespace orx {

WorkerPoolCore::Holder WorkerPoolCore::Make(Rules rules) { return Holder(new WorkerPoolCore(rules)); }

WorkerPoolCore::WorkerPoolCore(Rules rules) : rules_(rules) {}

void WorkerPoolCore::Release()
{
    if (refs_.fetch_sub(1) == 1)
        delete this;
}

WorkerPoolCore::~WorkerPoolCore()
{
    Stop();
    CancelAllPending();
    FreeIdleList(idle_);
    if (context_generator_)
        context_generator_->Release();
    if (holder_)
        holder_->Release();
}

void WorkerPoolCore::set_context_generator(IThreadContextGenerator* generator)
{
    if (generator)
        generator->AddRef();
    if (context_generator_)
        context_generator_->Release();
    context_generator_ = generator;
}

result_t WorkerPoolCore::Init(IServiceLocator* locator, IThreadManager* manager,
                              LocatorHolder* shared_holder)
{
    result_t result = threads_gone_.Init();
    if (Failed(result))
        return result;
    if (shared_holder) {
        shared_holder->AddRef();
        holder_ = shared_holder;
    } else {
        result = LocatorHolder::Create(locator, &holder_);
        if (Failed(result))
            return result;
    }
    // The starter's end gives the workers' reference back.
    AddRef();
    result = PoolThreadStarter::Create(locator, this, manager, &WorkerPoolCore::ThreadsGone, this,
                                       &starter_);
    if (Failed(result)) {
        Release();
        return result;
    }
    starter_made_ = true;
    return sOk;
}

void WorkerPoolCore::ThreadsGone(void* core)
{
    auto* gone = static_cast<WorkerPoolCore*>(core);
    gone->threads_gone_.Set();
    gone->Release();
}

bool WorkerPoolCore::ReserveTask(std::uint32_t limit) { return IncrementBelow(task_count_, limit); }

void WorkerPoolCore::ReleaseCount(std::uint32_t count)
{
    if (count == 0)
        return;
    const std::uint32_t before = task_count_.fetch_sub(count);
    if (before == count)
        all_done_.Notify(waiters_.load() != 0);
    if (before > 1 && before - count <= 1)
        others_done_.Notify(task_waiters_.load() != 0);
    if (before - count <= 1)
        others_gone_.Notify(stop_waiters_.load() != 0);
}

void WorkerPoolCore::WaitAll()
{
    // A task of this component that waits for it counts itself out.
    if (TaskRunningHere(this)) {
        if (task_count_.load() <= 1)
            return;
        const std::uint64_t since = others_done_.generation();
        task_waiters_.fetch_add(1);
        others_done_.WaitSince(since, [this] { return task_count_.load() <= 1; });
        task_waiters_.fetch_sub(1);
        return;
    }
    if (task_count_.load() == 0)
        return;
    const std::uint64_t since = all_done_.generation();
    waiters_.fetch_add(1);
    all_done_.WaitSince(since, [this] { return task_count_.load() == 0; });
    waiters_.fetch_sub(1);
}

result_t WorkerPoolCore::StartWorkers(std::uint32_t count)
{
    if (count == 0)
        return sOk;
    task_count_.fetch_add(count);
    thread_count_.fetch_add(count);
    starter_->set_pending_starts(static_cast<std::int32_t>(count - 1));
    const result_t result = starter_->StartOne();
    if (Failed(result)) {
        starter_->set_pending_starts(0);
        thread_count_.fetch_sub(count);
        ReleaseCount(count);
    }
    return result;
}

result_t WorkerPoolCore::AwaitStartedWorkers(std::uint32_t failed_before)
{
    WaitAll();
    return failed_starts_.load() != failed_before ? eInsufficientResources : sOk;
}

result_t WorkerPoolCore::StartReservedWorkers(std::uint32_t count, bool async)
{
    const std::uint32_t failed_before = failed_starts();
    const result_t started = StartWorkers(count);
    if (Failed(started) || async)
        return started;
    return AwaitStartedWorkers(failed_before);
}

result_t WorkerPoolCore::MakeItem(IRunnable* runnable, PoolTaskItem** out)
{
    const result_t result = PoolTaskItem::Create(out);
    if (Failed(result)) {
        ReleaseCount(1);
        return result;
    }
    (*out)->Init(runnable, holder_);
    return sOk;
}

// A surplus worker leaves the count here, under the mutex, rather than when it wakes: the next
// claim then sees the count it leaves behind, and no item is left queued for a worker that is
// only woken to go.
WorkerWaitNode* WorkerPoolCore::ClaimStayingWorkerLocked(IdleList& dismissed)
{
    while (WorkerWaitNode* node = ClaimIdleWorker(idle_)) {
        if (!rules_.shed_workers_above_maximum ||
            !DecrementAbove(thread_count_, maximum_threads_.load()))
            return node;
        node->dismissed = true;
        dismissed.PushBack(node);
    }
    return nullptr;
}

WorkerPoolCore::Dispatch WorkerPoolCore::DispatchLocked(PoolTaskItem* item)
{
    Dispatch dispatch;
    if (WorkerWaitNode* node = ClaimStayingWorkerLocked(dispatch.dismissed)) {
        // Taken before the mutex goes, so that no lookup can cancel an item on its way.
        item->Take();
        TakenLocked(item);
        dispatch.worker = node;
        return dispatch;
    }
    dispatch.any_worker = thread_count_.load() != 0;
    dispatch.start_worker = IncrementBelow(thread_count_, maximum_threads_.load());
    return dispatch;
}

// Starts run under the mutex, so that Stop cannot release the starter meanwhile and no worker
// can take the item before a failed start withdraws it.
result_t WorkerPoolCore::StartCountedWorkerLocked()
{
    task_count_.fetch_add(1);
    const result_t started = starter_->StartOne();
    if (Failed(started)) {
        thread_count_.fetch_sub(1);
        ReleaseCount(1);
    }
    return started;
}

result_t WorkerPoolCore::StartWorkerLocked(PoolTaskItem* queued, bool any_worker)
{
    const result_t started = StartCountedWorkerLocked();
    // With other workers the item waits for them; a ThreadProvider never keeps a backlog.
    if (Succeeded(started) || (any_worker && !rules_.refuse_without_worker))
        return sOk;
    // The withdrawn item gives its place back at once, instead of holding it in the queue for
    // a worker that may never come (a WaitAll would hang on it).
    pending_.Remove(queued);
    queued->Cancel();
    queued->Release();
    ReleaseCount(1);
    return rules_.refuse_without_worker ? started : eInsufficientResources;
}

void WorkerPoolCore::FinishDispatch(Dispatch& dispatch, PoolTaskItem* item)
{
    if (dispatch.worker)
        WakeClaimedWorker(dispatch.worker, item);
    WakeAll(dispatch.dismissed);
}

void WorkerPoolCore::WakeAll(IdleList& claimed)
{
    while (WorkerWaitNode* node = claimed.PopFront())
        WakeClaimedWorker(node, nullptr);
}

// At most as many starts as workers were missing at the beginning; the target is taken afresh
// before each start.
void WorkerPoolCore::GrowWorkers()
{
    const auto target = [this] { return std::min(maximum_threads_.load(), task_count_.load()); };
    const std::uint32_t threads = thread_count_.load();
    const std::uint32_t wanted = target();
    for (std::uint32_t tries = wanted > threads ? wanted - threads : 0; tries != 0; --tries) {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        if (shutting_down_ || !IncrementBelow(thread_count_, target()) || Failed(StartCountedWorkerLocked()))
            return;
    }
}

void WorkerPoolCore::WakeSurplusWorkers()
{
    IdleList dismissed;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        if (WorkerWaitNode* staying = ClaimStayingWorkerLocked(dismissed)) {
            // Not above the maximum: it waits on, first in line again.
            staying->state.store(WorkerWaitNode::kWaiting);
            idle_.PushFront(staying);
        }
    }
    WakeAll(dismissed);
}

void WorkerPoolCore::CancelAllPending()
{
    TaskList taken;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        taken = pending_.TakeAll();
    }
    std::uint32_t count = 0;
    while (PoolTaskItem* item = taken.PopFront()) {
        item->Cancel();
        item->Release();
        ++count;
    }
    ReleaseCount(count);
}

// Later calls find the workers gone, unless a starter was made after the first (a ThreadPool1
// shut down before its Init): that one is let go too.
result_t WorkerPoolCore::Shutdown()
{
    std::lock_guard<std::recursive_mutex> lock(shutdown_mutex_);
    Stop();
    return sOk;
}

void WorkerPoolCore::Stop()
{
    IdleList claimed;
    PoolThreadStarter* starter;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        if (!shutting_down_)
            claimed = ClaimIdleWorkers(idle_, UINT32_MAX);
        shutting_down_ = true;
        starter = std::exchange(starter_, nullptr);
    }
    WakeAll(claimed);
    if (WorksHere(this)) {
        // This worker cannot wait for itself: it waits for the others, and the starter (with
        // the workers' reference to this core) goes when this worker has left.
        AwaitOtherWorkers();
        if (starter)
            starter->ReleaseOnWorker();
        return;
    }
    // The starter's last release waits until every worker has left.
    if (starter)
        starter->Release();
    if (starter_made_)
        threads_gone_.Wait();
}

void WorkerPoolCore::AwaitOtherWorkers()
{
    const std::uint32_t own_tasks = TaskRunningHere(this) ? 1 : 0;
    const auto others_done = [&] {
        return task_count_.load() <= own_tasks && inside_.load() <= 1;
    };
    stop_waiters_.fetch_add(1);
    while (!others_done()) {
        const std::uint64_t since = others_gone_.generation();
        others_gone_.WaitSince(since, others_done);
    }
    stop_waiters_.fetch_sub(1);
}

PoolTaskItem* WorkerPoolCore::TakeNextLocked(std::uint32_t* discarded)
{
    PoolTaskItem* item = TakeFirstQueued(pending_, discarded);
    if (item)
        TakenLocked(item);
    return item;
}

// The worker's reference also stands for the item's place in the running list.
void WorkerPoolCore::TakenLocked(PoolTaskItem* item)
{
    if (rules_.tracks_running)
        running_.PushBack(item);
}

// A context that throws must not end the worker's stay in the pool.
void WorkerPoolCore::BeforeIdleWait(std::int32_t context_value)
{
    if (!thread_context_)
        return;
    try {
        thread_context_->Idle(context_value);
    } catch (...) {
    }
}

WorkerPoolCore::IdleChoice WorkerPoolCore::ChooseIdleLocked(WorkerWaitNode* node)
{
    if (shutting_down_ || !node)
        return IdleChoice::kLeave;
    if (rules_.leave_when_idle_above_keep_alive && DecrementAbove(thread_count_, keep_alive_.load()))
        return IdleChoice::kLeft;
    node->state.store(WorkerWaitNode::kWaiting);
    idle_.PushFront(node);
    return IdleChoice::kRegistered;
}

bool WorkerPoolCore::ShedSurplusWorker()
{
    return rules_.shed_workers_above_maximum && DecrementAbove(thread_count_, maximum_threads_.load());
}

void WorkerPoolCore::Continue(ThreadProcedure& procedure, PoolTaskItem* taken, IdleChoice choice,
                              bool after_run)
{
    if (taken) {
        procedure.set_task(taken);
        procedure.set_command(ThreadProcedure::kRunTask);
        return;
    }
    switch (choice) {
    case IdleChoice::kLeave:
        thread_count_.fetch_sub(1);
        [[fallthrough]];
    case IdleChoice::kLeft:
        procedure.FreeWaitNode();
        procedure.set_command(ThreadProcedure::kLeave);
        return;
    case IdleChoice::kRegistered:
        break;
    }
    if (after_run)
        BeforeIdleWait(procedure.context_value());
    if (!rules_.leave_when_idle_above_keep_alive && thread_count_.load() > keep_alive_.load())
        procedure.WaitTimed(idle_timeout_.load());
    else
        procedure.set_command(ThreadProcedure::kWaitUntimed);
}

result_t WorkerPoolCore::Start(ThreadProcedure& procedure)
{
    inside_.fetch_add(1);
    const result_t result = procedure.SetContextGenerator(context_generator_);
    // A worker that cannot begin never reaches Next, which would give its start's counts back.
    if (Failed(result))
        StartFailed();
    return result;
}

void WorkerPoolCore::StartFailed()
{
    failed_starts_.fetch_add(1);
    ReleaseCount(1);
    thread_count_.fetch_sub(1);
}

// The 1 released here is the finished task's place, or at a worker's first call the place that
// its start request took. The finished task completes before its place goes, so that a caller
// of WaitAll finds every task over.
void WorkerPoolCore::Next(ThreadProcedure& procedure)
{
    WorkerWaitNode* node = procedure.PrepareWaitNode(holder_);
    if (ShedSurplusWorker()) {
        procedure.CompleteTask();
        ReleaseCount(1);
        procedure.FreeWaitNode();
        procedure.set_command(ThreadProcedure::kLeave);
        return;
    }
    std::uint32_t discarded = 0;
    PoolTaskItem* taken = nullptr;
    IdleChoice choice = IdleChoice::kLeave;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        taken = TakeNextLocked(&discarded);
        if (!taken)
            choice = ChooseIdleLocked(node);
        if (procedure.task() && rules_.tracks_running)
            running_.Remove(procedure.task());
    }
    procedure.CompleteTask();
    ReleaseCount(1 + discarded);
    Continue(procedure, taken, choice, true);
}

void WorkerPoolCore::Woken(WorkerWaitNode* node, ThreadProcedure& procedure)
{
    if (PoolTaskItem* handed = std::exchange(node->item, nullptr)) {
        procedure.set_task(handed);
        procedure.set_command(ThreadProcedure::kRunTask);
        return;
    }
    if (std::exchange(node->dismissed, false)) {
        procedure.FreeWaitNode();
        procedure.set_command(ThreadProcedure::kLeave);
        return;
    }
    std::uint32_t discarded = 0;
    PoolTaskItem* taken = nullptr;
    IdleChoice choice = IdleChoice::kLeave;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        taken = TakeNextLocked(&discarded);
        if (!taken)
            choice = ChooseIdleLocked(node);
    }
    ReleaseCount(discarded);
    Continue(procedure, taken, choice, false);
}

// A worker whose node was claimed first stays, untimed: the claimer's wake-up follows for sure.
void WorkerPoolCore::AfterIdleWait(ThreadProcedure& procedure, WorkerWaitNode* node,
                                   std::uint32_t keep_alive)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!shutting_down_ && !DecrementAbove(thread_count_, keep_alive)) {
        procedure.set_command(ThreadProcedure::kWaitUntimed);
        return;
    }
    if (WithdrawWaitNode(node)) {
        if (shutting_down_)
            thread_count_.fetch_sub(1);
        // The node stays linked; whoever pops it next frees it.
        procedure.ForgetWaitNode();
        procedure.set_command(ThreadProcedure::kLeave);
        return;
    }
    if (!shutting_down_)
        thread_count_.fetch_add(1);
    procedure.set_command(ThreadProcedure::kWaitUntimed);
}

void WorkerPoolCore::TimedOut(WorkerWaitNode* node, ThreadProcedure& procedure)
{
    AfterIdleWait(procedure, node, keep_alive_.load());
}

void WorkerPoolCore::WaitFailed(WorkerWaitNode* node, ThreadProcedure& procedure)
{
    AfterIdleWait(procedure, node, 0);
}

void WorkerPoolCore::Exited(ThreadProcedure&)
{
    if (inside_.fetch_sub(1) <= 2)
        others_gone_.Notify(stop_waiters_.load() != 0);
}

const char* WorkerPoolCore::GetName() { return rules_.name; }

}  // namespace orx
