/*
 * Implements a pool that runs tasks in arrival order and can hand the caller an operation object
 * for each. Init stores the settings, connects the core to the manager and then starts the
 * reserved workers. AddTask reserves a place, makes an item and submits it to the core.
 * SetSettings changes the limits of a live pool under the core's mutex, which also guards
 * settings_, and adjusts the number of workers before it lets go.
 */
#include "thread_pool2.h"

#include "orx/exception_mapping.h"
#include "orx/iasync_operation.h"
#include "pool_limits.h"

namespace orx {
namespace {

// The maximum can be lowered while the pool runs: workers above it leave.
WorkerPoolCore::Rules Pool2Rules()
{
    WorkerPoolCore::Rules rules;
    rules.name = "ThreadPool2";
    rules.shed_workers_above_maximum = true;
    return rules;
}

}  // namespace

ThreadPool2::ThreadPool2(IServiceLocator* locator)
    : ObjectRootEx(locator), core_(WorkerPoolCore::Make(Pool2Rules()))
{
}

// The core is stopped in the destructor's body, while the pool's members still exist.
ThreadPool2::~ThreadPool2() { core_->Stop(); }

bool ThreadPool2::StoreSettings(const ThreadPoolSettings& settings)
{
    PoolLimits limits;
    if (!ComputePoolLimits(settings.minimumThreads, settings.maximumThreads,
                           settings.taskQueueMaxLength, &limits))
        return false;
    core_->set_keep_alive(limits.minimum_threads);
    core_->set_maximum_threads(limits.maximum_threads);
    task_limit_.store(limits.task_limit);
    core_->set_idle_timeout(settings.idleTimeout);
    // Kept as the caller gave them, next to the computed limits in the core: GetSettings returns
    // this copy, and SetSettings compares against it.
    settings_ = settings;
    return true;
}

result_t ThreadPool2::Init(IThreadManager* manager, LocatorHolder* holder,
                           IThreadContextGenerator* generator, const ThreadPoolSettings* settings)
{
    // No lock is needed for this store, because the pool is not handed out until Init has
    // succeeded.
    if (!settings || !StoreSettings(*settings))
        return eInvalidArg;
    const result_t result = core_->Init(GetServiceLocator(), manager, holder);
    if (Failed(result))
        return result;
    // Must come before the reserved workers are started, so that the first of them already find
    // the generator.
    core_->set_context_generator(generator);
    return core_->StartReservedWorkers(settings->minimumThreads, settings->asyncReservation);
}

result_t ThreadPool2::AddTask(IRunnable* runnable, IAsyncOperation** out)
{
    // Cleared before the first check, so the caller finds null after any failure.
    if (out)
        *out = nullptr;
    if (!runnable)
        return eInvalidArg;
    if (!core_->ReserveTask(task_limit_.load()))
        return eInsufficientResources;
    return CallGuarded([&] {
        PoolTaskItem* item = nullptr;
        result_t result = core_->MakeItem(runnable, &item);
        if (Failed(result))
            return result;
        result = core_->Submit(
            item, [] { return sOk; },
            [](TaskList& queue, PoolTaskItem* queued) { queue.PushBack(queued); });
        // On success the item is itself the operation, and this method's reference passes to the
        // caller, who must release it. A caller that gave no `out`, or a failed submit, leaves the
        // reference to be dropped here.
        if (Succeeded(result) && out)
            *out = item;
        else
            item->Release();
        return result;
    });
}

result_t ThreadPool2::WaitForAllTasks()
{
    return CallGuarded([&] {
        core_->WaitAll();
        return sOk;
    });
}

result_t ThreadPool2::CancelAllTasks()
{
    return CallGuarded([&] {
        // Returns without waiting, so tasks already being run may still be at work afterwards;
        // WaitForAllTasks does the waiting.
        core_->CancelAllPending();
        return sOk;
    });
}

result_t ThreadPool2::SetSettings(const ThreadPoolSettings* settings)
{
    PoolLimits limits;
    if (!settings || !ComputePoolLimits(settings->minimumThreads, settings->maximumThreads,
                                        settings->taskQueueMaxLength, &limits))
        return eInvalidArg;
    return CallGuarded([&] {
        // Stored and acted on under one lock: no task is added in between that would see the
        // new maximum with the old workers.
        std::lock_guard<std::recursive_mutex> lock(core_->mutex());
        // The reservation is made once, in Init, so its size and mode are fixed from then on. With
        // a minimum of 2 and a maximum of 8, a change to 2 and 4 is accepted, while 3 and 8 gives
        // eNotSupported and changes nothing.
        if (settings->minimumThreads != settings_.minimumThreads ||
            settings->asyncReservation != settings_.asyncReservation)
            return eNotSupported;
        // The result can be ignored, since the same values passed ComputePoolLimits above.
        StoreSettings(*settings);
        core_->GrowWorkers();
        // Idle workers have to be woken to notice a lowered maximum and leave; a raised one is
        // served by GrowWorkers.
        core_->WakeSurplusWorkers();
        return sOk;
    });
}

result_t ThreadPool2::GetSettings(ThreadPoolSettings* out)
{
    if (!out)
        return eInvalidArg;
    return CallGuarded([&] {
        // Copies the whole structure under the mutex, so the values belong to one SetSettings call
        // and not to two.
        std::lock_guard<std::recursive_mutex> lock(core_->mutex());
        *out = settings_;
        return sOk;
    });
}

result_t ThreadPool2::Shutdown()
{
    return CallGuarded([&] { return core_->Shutdown(); });
}

}  // namespace orx
