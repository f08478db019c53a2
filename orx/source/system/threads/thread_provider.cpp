/*
 * Adapts WorkerPoolCore to a pool without a backlog: the rules and limits are set here, while the
 * core does the counting, queueing and waking. Init must succeed before tasks are added, since it
 * makes the starter that supplies the workers.
 */
#include "thread_provider.h"

#include "orx/exception_mapping.h"
#include "pool_limits.h"

namespace orx {
namespace {

// Every task runs at once: no backlog, and no idle worker above the reserved ones.
WorkerPoolCore::Rules ProviderRules()
{
    // With 2 reserved workers and 5 running, idle ones leave at once until the count has gone 5,
    // 4, 3, 2; the last two wait. A failed start withdraws its task and returns the error, even if
    // other workers exist.
    WorkerPoolCore::Rules rules;
    rules.name = "ThreadProvider";
    rules.leave_when_idle_above_keep_alive = true;
    rules.refuse_without_worker = true;
    return rules;
}

}  // namespace

ThreadProvider::ThreadProvider(IServiceLocator* locator)
    : ObjectRootEx(locator), core_(WorkerPoolCore::Make(ProviderRules()))
{
    core_->set_maximum_threads(kMaximumPoolThreads);
}

ThreadProvider::~ThreadProvider() { core_->Stop(); }

result_t ThreadProvider::Init(IThreadManager* manager, LocatorHolder* holder,
                              std::uint32_t reserved_threads, bool async_reservation)
{
    if (!manager)
        return eInvalidArg;
    if (reserved_threads > kMaximumPoolThreads)
        return eInsufficientResources;
    // Set before the workers start: one that finds no task while the count is above this number
    // leaves instead of waiting.
    core_->set_keep_alive(reserved_threads);
    const result_t result = core_->Init(GetServiceLocator(), manager, holder);
    if (Failed(result))
        return result;
    return core_->StartReservedWorkers(reserved_threads, async_reservation);
}

result_t ThreadProvider::AddTask(IRunnable* runnable)
{
    if (!runnable)
        return eInvalidArg;
    // Counts the task before its item exists. MakeItem gives the place back if it fails, a refused
    // start does so too, and otherwise Next does after the run.
    core_->AddToTaskCount(1);
    return CallGuarded([&] {
        PoolTaskItem* item = nullptr;
        result_t result = core_->MakeItem(runnable, &item);
        if (Failed(result))
            return result;
        result = core_->Submit(
            item, [] { return sOk; },
            [](TaskList& queue, PoolTaskItem* queued) { queue.PushBack(queued); });
        item->Release();
        return result;
    });
}

// Returns once the workers have left; called on one of them, it waits only for the others.
result_t ThreadProvider::Shutdown()
{
    return CallGuarded([&] { return core_->Shutdown(); });
}

}  // namespace orx
