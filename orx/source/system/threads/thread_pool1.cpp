/*
 * Implements a pool whose queue is ordered by priority and whose tasks can be looked up by their
 * runnable. Init moves the state from created to running once, and the task methods refuse work
 * until then. AddTask and AddUniqueTask reserve a place, wrap the runnable in an item and submit
 * it to the core, which owns the queue, the running list and the workers. WaitTask and CancelTask
 * find the item again by the runnable's address and hold a reference while they use it. The core's
 * mutex guards both lists.
 */
#include "thread_pool1.h"

#include "orx/exception_mapping.h"
#include "orx/ithread_context.h"
#include "orx/ithread_context_generator.h"
#include "orx/ithread_manager.h"
#include "orx/module_thread_context.h"
#include "orx/objptr.h"
#include "pool_limits.h"
#include "thread_context_generator.h"
#include "thread_procedure.h"

namespace orx {
namespace {

constexpr std::uint32_t kDefaultMaximumThreads = 8;

// Priorities and lookups by runnable: the items being run are kept in a list of their own.
WorkerPoolCore::Rules Pool1Rules()
{
    WorkerPoolCore::Rules rules;
    rules.name = "ThreadPool1";
    // FindLocked searches the running list as well as the queue, so the core has to keep one.
    rules.tracks_running = true;
    return rules;
}

}  // namespace

ThreadPool1::ThreadPool1(IServiceLocator* locator)
    : ObjectRootEx(locator),
      core_(WorkerPoolCore::Make(Pool1Rules())),
      task_limit_(kMaximumPoolThreads)
{
    // These defaults stay in force when Init gets null parameters.
    core_->set_maximum_threads(kDefaultMaximumThreads);
}

ThreadPool1::~ThreadPool1() { core_->Stop(); }

result_t ThreadPool1::Init(const ThreadPoolParams* params, IThreadContext* context)
{
    std::int32_t expected = kCreated;
    // Just one caller can move the state on from kCreated. A second Init, during or after the
    // first, gets eInvalidState, and so does a retry after a failure, since kFailed is final.
    if (!state_.compare_exchange_strong(expected, kInitialising))
        return eInvalidState;
    const result_t result = CallGuarded([&] { return InitOnce(params, context); });
    state_.store(Failed(result) ? kFailed : kRunning);
    return result;
}

result_t ThreadPool1::Init(const ThreadPoolParams* params)
{
    return Init(params, GetModuleThreadContext());
}

result_t ThreadPool1::InitOnce(const ThreadPoolParams* params, IThreadContext* context)
{
    // Null parameters are accepted and leave the constructor's limits as they are. Invalid ones
    // fail before the manager is looked up.
    if (params && !StoreParams(*params))
        return eInvalidArg;
    objptr_t<IThreadManager> manager;
    result_t result = GetServiceLocator()->GetInterface(IThreadManager::service_id, 0,
                                                        reinterpret_cast<void**>(manager.Ref()));
    if (Failed(result))
        return result;
    // The context and its generator are set before the core is initialised, so both are in place
    // by the time the core has a manager to borrow threads from.
    core_->set_thread_context(context);
    if (context) {
        IThreadContextGenerator* generator = nullptr;
        result = ThreadContextGenerator::Make(GetServiceLocator(), context, &generator);
        if (Succeeded(result)) {
            core_->set_context_generator(generator);
            // Gives up the reference that came from Make; this method does not use the generator
            // again.
            generator->Release();
        }
    }
    if (Succeeded(result))
        result = core_->Init(GetServiceLocator(), manager.get(), nullptr);
    return result;
}

bool ThreadPool1::StoreParams(const ThreadPoolParams& params)
{
    PoolLimits limits;
    // Termination of threads is not offered, so asking for it makes the parameters invalid. Both
    // checks come before the first store, which is what leaves the old values whole on a refusal.
    if (params.AllowTerminating ||
        !ComputePoolLimits(params.MinimumThreads, params.MaximumThreads, params.TasksQueueMaxLen,
                           &limits))
        return false;
    core_->set_keep_alive(limits.minimum_threads);
    core_->set_maximum_threads(limits.maximum_threads);
    task_limit_.store(limits.task_limit);
    default_priority_.store(params.DefaultThreadPriority);
    core_->set_idle_timeout(params.MaxIdleTimeout);
    return true;
}

result_t ThreadPool1::GetParams(ThreadPoolParams* out)
{
    if (!out)
        return eInvalidArg;
    // Read without the mutex, so a SetParams running at the same time can show up here as a mix of
    // old and new values.
    out->MinimumThreads = core_->keep_alive();
    out->MaximumThreads = core_->maximum_threads();
    out->DefaultThreadPriority = default_priority_.load();
    out->AllowTerminating = false;
    out->TerminateTimeout = 0;
    out->YieldTimeout = 0;
    // The limit as stored: the queue length plus the maximum.
    out->TasksQueueMaxLen = task_limit_.load();
    out->MaxIdleTimeout = core_->idle_timeout();
    return sOk;
}

result_t ThreadPool1::SetParams(const ThreadPoolParams* params)
{
    if (!params)
        return eInvalidArg;
    if (!running())
        return eNotInitialized;
    return CallGuarded([&] {
        // The limits are stored one by one; holding the mutex keeps code that also takes it from
        // seeing half of the change.
        std::lock_guard<std::recursive_mutex> lock(core_->mutex());
        return StoreParams(*params) ? sOk : eInvalidArg;
    });
}

result_t ThreadPool1::AddTask(IRunnable* runnable, std::int32_t priority)
{
    return AddTaskTo(runnable, priority, false);
}

result_t ThreadPool1::AddUniqueTask(IRunnable* runnable, std::int32_t priority)
{
    return AddTaskTo(runnable, priority, true);
}

result_t ThreadPool1::AddTaskTo(IRunnable* runnable, std::int32_t priority, bool unique)
{
    if (!runnable)
        return eInvalidArg;
    if (!running())
        return eNotInitialized;
    // The place is reserved before the item is made, so a full pool refuses the task without
    // allocating anything.
    if (!core_->ReserveTask(task_limit_.load()))
        return eInsufficientResources;
    return CallGuarded([&] {
        PoolTaskItem* item = nullptr;
        result_t result = core_->MakeItem(runnable, &item);
        if (Failed(result))
            return result;
        item->set_priority(priority);
        // The first callback decides whether the item is admitted, the second where it goes. Both
        // rely on Submit running them under the core's mutex: FindLocked needs it, and so does the
        // walk through the queue. Checking and inserting in one locked step also keeps two
        // AddUniqueTask calls from both finding the runnable absent.
        result = core_->Submit(
            item,
            [&] {
                PoolTaskState where;
                return unique && FindLocked(runnable, &where) ? sFalse : sOk;
            },
            // Larger numbers first, equal ones in arrival order: after the last one that is not
            // smaller, sought from the tail, where a queue of equal priorities ends at once.
            [priority](TaskList& queue, PoolTaskItem* queued) {
                // With priorities 5, 3, 3, 1 queued, a new 3 passes the 1, stops at the second 3
                // and goes in before the 1. A new 9 passes them all, ends at null and goes in
                // before the front. An empty queue, or a new 1, gives InsertBefore a null
                // position, which has to mean the end.
                PoolTaskItem* last_not_smaller = queue.back();
                while (last_not_smaller && last_not_smaller->priority() < priority)
                    last_not_smaller = TaskList::previous(last_not_smaller);
                queue.InsertBefore(
                    last_not_smaller ? TaskList::next(last_not_smaller) : queue.front(), queued);
            });
        // Drops this method's own reference, whether or not the item was accepted.
        item->Release();
        return result;
    });
}

PoolTaskItem* ThreadPool1::FindLocked(IRunnable* runnable, PoolTaskState* where) const
{
    // The queue is searched first, so a runnable that is running and has been added again counts
    // as queued. Runnables are compared by address.
    for (PoolTaskItem* item = core_->pending().front(); item; item = TaskList::next(item)) {
        if (item->identity() == runnable) {
            *where = kPoolTaskQueued;
            return item;
        }
    }
    for (PoolTaskItem* item = core_->running().front(); item; item = TaskList::next(item)) {
        if (item->identity() == runnable) {
            *where = kPoolTaskRunning;
            return item;
        }
    }
    *where = kPoolTaskNotHeld;
    return nullptr;
}

PoolTaskItem* ThreadPool1::Lookup(IRunnable* runnable, PoolTaskState* where)
{
    std::lock_guard<std::recursive_mutex> lock(core_->mutex());
    PoolTaskItem* item = FindLocked(runnable, where);
    // The reference is taken before the mutex is released; otherwise a worker could finish the
    // item and free it while the caller still uses it.
    if (item)
        item->AddRef();
    return item;
}

result_t ThreadPool1::WaitTask(IRunnable* runnable)
{
    if (!runnable)
        return eInvalidArg;
    if (!running())
        return eNotInitialized;
    return CallGuarded([&] {
        PoolTaskState where;
        // Lookup has let go of the mutex by the time Wait blocks, so workers can go on taking and
        // finishing tasks. If the runnable was added several times, just the one item found is
        // waited for.
        if (PoolTaskItem* item = Lookup(runnable, &where)) {
            // A task that waits for itself would wait for good.
            if (item != TaskRunningHere(core_.get()))
                item->Wait();
            item->Release();
        }
        return sOk;
    });
}

result_t ThreadPool1::CancelTask(IRunnable* runnable)
{
    if (!runnable)
        return eInvalidArg;
    if (!running())
        return eNotInitialized;
    return CallGuarded([&] {
        PoolTaskState where;
        PoolTaskItem* item = Lookup(runnable, &where);
        // A runnable the pool does not hold gives sFalse, the same answer as an item that can no
        // longer be cancelled.
        if (!item)
            return sFalse;
        // A cancelled item stays queued until a worker discards it with its place.
        const result_t result = Succeeded(item->Cancel()) ? sOk : sFalse;
        item->Release();
        return result;
    });
}

result_t ThreadPool1::GetTaskState(IRunnable* runnable, std::int32_t* state)
{
    if (!runnable || !state)
        return eInvalidArg;
    if (!running())
        return eNotInitialized;
    return CallGuarded([&] {
        PoolTaskState where;
        // No reference is needed here, as the item itself is not used after the search and just
        // its state is copied out.
        std::lock_guard<std::recursive_mutex> lock(core_->mutex());
        FindLocked(runnable, &where);
        *state = where;
        return sOk;
    });
}

result_t ThreadPool1::WaitForAllTasks()
{
    if (!running())
        return eNotInitialized;
    return CallGuarded([&] {
        core_->WaitAll();
        return sOk;
    });
}

result_t ThreadPool1::CancelAllTasks()
{
    if (!running())
        return eNotInitialized;
    return CallGuarded([&] {
        // Cancelling comes first, so that the wait is for tasks already being run and not for the
        // whole queue.
        core_->CancelAllPending();
        core_->WaitAll();
        return sOk;
    });
}

result_t ThreadPool1::Shutdown()
{
    // Unlike the task methods this does not ask for the running state, and it leaves state_
    // unchanged.
    return CallGuarded([&] { return core_->Shutdown(); });
}

}  // namespace orx
