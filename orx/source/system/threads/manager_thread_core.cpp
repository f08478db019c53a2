#include "manager_thread_core.h"

#include <utility>

#include "locator_holder.h"
#include "pool_limits.h"
#include "thread_launcher.h"
#include "thread_procedure.h"

namespace orx {

ManagerThreadCore::~ManagerThreadCore()
{
    Stop();
    while (PoolTaskItem* item = queue_.PopFront())
        item->Release();
    FreeIdleList(idle_);
    if (holder_)
        holder_->Release();
}

result_t ManagerThreadCore::Init(IServiceLocator* locator, const ThreadManagerSettings& settings)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // Once only: a manager that was shut down stays down.
    if (launcher_ || shutting_down_)
        return eInvalidState;
    result_t result = threads_gone_.Init();
    if (Succeeded(result))
        result = LocatorHolder::Create(locator, &holder_);
    if (Succeeded(result))
        result = ThreadLauncher::Create(locator, this, &ManagerThreadCore::ThreadsGone, this, &launcher_);
    if (Failed(result))
        return result;
    maximum_threads_ = settings.maximumThreads;
    idle_timeout_ = settings.idleTimeout;
    return sOk;
}

void ManagerThreadCore::ThreadsGone(void* core)
{
    static_cast<ManagerThreadCore*>(core)->threads_gone_.Set();
}

// The manager never holds more runnables than it has threads for: the queue only carries items
// to threads that are being started.
result_t ManagerThreadCore::AddTask(IRunnable* runnable)
{
    PoolTaskItem* item = nullptr;
    result_t result = PoolTaskItem::Create(&item);
    if (Failed(result))
        return result;
    item->Init(runnable, holder_);
    WorkerWaitNode* idle = nullptr;
    ThreadLauncher* launcher = nullptr;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        if (shutting_down_) {
            result = eInvalidState;
        } else if ((idle = ClaimIdleWorker(idle_))) {
            item->Take();
        } else if (IncrementBelow(thread_count_, maximum_threads_)) {
            item->AddRef();
            queue_.PushBack(item);
            // Held across the start, as Stop may drop the core's reference meanwhile.
            launcher = launcher_;
            launcher->AddRef();
        } else {
            result = eInsufficientResources;
        }
    }
    if (idle) {
        WakeClaimedWorker(idle, item);
    } else if (launcher) {
        const result_t started = launcher->Start();
        launcher->Release();
        if (Failed(started)) {
            thread_count_.fetch_sub(1);
            // When another thread took the item meanwhile, the runnable runs all the same.
            if (Succeeded(item->Cancel()))
                result = started;
        }
    }
    item->Release();
    return result;
}

void ManagerThreadCore::Stop()
{
    IdleList claimed;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        if (shutting_down_)
            return;
        shutting_down_ = true;
        claimed = ClaimIdleWorkers(idle_, UINT32_MAX);
    }
    while (WorkerWaitNode* node = claimed.PopFront())
        WakeClaimedWorker(node, nullptr);
    if (launcher_) {
        // The launcher's last reference goes with the last thread's run.
        std::exchange(launcher_, nullptr)->Release();
        threads_gone_.Wait();
    }
    if (const pthread_t last = last_exited_.exchange(0))
        pthread_join(last, nullptr);
}

result_t ManagerThreadCore::Start(ThreadProcedure&) { return sOk; }

void ManagerThreadCore::StartFailed()
{
    failed_starts_.fetch_add(1);
    thread_count_.fetch_sub(1);
}

PoolTaskItem* ManagerThreadCore::TakeOrWaitLocked(WorkerWaitNode* node, bool* registered)
{
    std::uint32_t discarded = 0;
    PoolTaskItem* taken = TakeFirstQueued(queue_, &discarded);
    *registered = !taken && !shutting_down_ && node;
    if (*registered) {
        node->state.store(WorkerWaitNode::kWaiting);
        idle_.PushFront(node);
    }
    return taken;
}

// A thread without work waits for it at most the idle time-out, however many threads exist.
void ManagerThreadCore::Continue(ThreadProcedure& procedure, PoolTaskItem* taken, bool registered)
{
    if (taken) {
        procedure.set_task(taken);
        procedure.set_command(ThreadProcedure::kRunTask);
    } else if (registered) {
        procedure.WaitTimed(idle_timeout_);
    } else {
        thread_count_.fetch_sub(1);
        procedure.FreeWaitNode();
        procedure.set_command(ThreadProcedure::kLeave);
    }
}

void ManagerThreadCore::Next(ThreadProcedure& procedure)
{
    WorkerWaitNode* node = procedure.PrepareWaitNode(holder_);
    bool registered = false;
    PoolTaskItem* taken = nullptr;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        taken = TakeOrWaitLocked(node, &registered);
    }
    procedure.CompleteTask();
    Continue(procedure, taken, registered);
}

void ManagerThreadCore::Woken(WorkerWaitNode* node, ThreadProcedure& procedure)
{
    if (PoolTaskItem* handed = std::exchange(node->item, nullptr)) {
        procedure.set_task(handed);
        procedure.set_command(ThreadProcedure::kRunTask);
        return;
    }
    bool registered = false;
    PoolTaskItem* taken = nullptr;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        taken = TakeOrWaitLocked(node, &registered);
    }
    Continue(procedure, taken, registered);
}

// A thread whose node was claimed first waits, untimed, for the work being handed over.
void ManagerThreadCore::AfterIdleWait(WorkerWaitNode* node, ThreadProcedure& procedure)
{
    if (WithdrawWaitNode(node)) {
        thread_count_.fetch_sub(1);
        procedure.ForgetWaitNode();
        procedure.set_command(ThreadProcedure::kLeave);
    } else {
        procedure.set_command(ThreadProcedure::kWaitUntimed);
    }
}

void ManagerThreadCore::TimedOut(WorkerWaitNode* node, ThreadProcedure& procedure)
{
    AfterIdleWait(node, procedure);
}

void ManagerThreadCore::WaitFailed(WorkerWaitNode* node, ThreadProcedure& procedure)
{
    AfterIdleWait(node, procedure);
}

// Each ending thread joins the one that ended before it; Stop joins the last.
void ManagerThreadCore::Exited(ThreadProcedure&)
{
    if (const pthread_t previous = last_exited_.exchange(pthread_self()))
        pthread_join(previous, nullptr);
}

}  // namespace orx
