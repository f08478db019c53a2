/*
 * Runs request tasks on a thread pool with bounded threads and a bounded queue. Init makes the
 * pool through the locator and raises the running flag last; until then Process, WaitAll and
 * GetLimits answer eInvalidState. Process, Stop and the limit calls share one mutex, which keeps
 * the flag, the stored limits and the pool's settings in step. Stop lowers the flag first and then
 * waits for the tasks already queued.
 */
#include "pooled_request_processor.h"

#include "orx/exception_mapping.h"
#include "orx/ithread_pool2_factory.h"
#include "orx/ithread_pool2_settings.h"
#include "orx/query_interface_cast.h"
#include "orx/service_lookup.h"

namespace orx {

namespace {

// Only the two limits are the processor's; the rest stays as the pool was made.
ThreadPoolSettings PoolSettingsOf(const ProcessorLimits& limits)
{
    // Limits of 8 threads and 100 queued tasks give {0, 8, 100, 0, false}.
    return {0, limits.maximumThreads, limits.maximumQueueLength, 0, false};
}

}  // namespace

result_t CreateLimitedPool(IServiceLocator* locator, const ProcessorLimits& limits,
                           objptr_t<IThreadPool2>& out)
{
    return CallGuarded([&] {
        objptr_t<IThreadPool2Factory> manager;
        const result_t found = LookUpService(locator, manager);
        if (Failed(found))
            return found;
        const ThreadPoolSettings settings = PoolSettingsOf(limits);
        const result_t created = manager->CreateThreadPool2(&settings, nullptr, out.Ref());
        if (Failed(created))
            return created;
        out->WaitForAllTasks();
        return sOk;
    });
}

result_t SetPoolLimits(IThreadPool2* pool, const ProcessorLimits& limits)
{
    objptr_t<IThreadPool2Settings> settings;
    if (Failed(QueryInterfaceInto(pool, settings)))
        return eNotSupported;
    const ThreadPoolSettings wanted = PoolSettingsOf(limits);
    return settings->SetSettings(&wanted);
}

result_t PooledRequestProcessor::Init(IServiceLocator* locator, const ProcessorLimits& limits)
{
    if (!locator)
        return eInvalidArg;
    const result_t created = CreateLimitedPool(locator, limits, pool_);
    if (Failed(created))
        return created;
    limits_ = limits;
    running_.store(true);
    return sOk;
}

result_t PooledRequestProcessor::Process(IRunnable* task)
{
    if (!task)
        return eInvalidArg;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!running_.load())
        return eInvalidState;
    return pool_->AddTask(task, nullptr);
}

result_t PooledRequestProcessor::Stop()
{
    {
        // The lock covers the flag alone. A Process that passed its check has queued its task
        // before the flag falls, so the wait below includes it. Waiting with the mutex held would
        // block a task on another thread that calls Process or GetLimits.
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        running_.store(false);
    }
    // The pool counts a task of its own that stops the processor out of the wait.
    return pool_->WaitForAllTasks();
}

result_t PooledRequestProcessor::WaitAll()
{
    // Read without the mutex, so a long wait does not keep Process from queueing.
    if (!running_.load())
        return eInvalidState;
    return pool_->WaitForAllTasks();
}

result_t PooledRequestProcessor::GetLimits(ProcessorLimits* out)
{
    if (!out)
        return eInvalidArg;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!running_.load())
        return eInvalidState;
    *out = limits_;
    return sOk;
}

result_t PooledRequestProcessor::SetLimits(const ProcessorLimits* limits)
{
    if (!limits)
        return eInvalidArg;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    const result_t result = SetPoolLimits(pool_.get(), *limits);
    if (Succeeded(result))
        limits_ = *limits;
    return result;
}

}  // namespace orx
