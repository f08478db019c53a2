/*
 * Checks the arguments of the thread manager's interface and passes the work to threads_, which
 * holds the real threads. Init hands it the settings, AddTask the runnables, and Shutdown stops
 * it. The two pool factories share MakePool, which gives each pool this manager and the holder
 * from threads_, so that the pool can borrow threads.
 */
#include "thread_manager.h"

#include "orx/exception_mapping.h"
#include "pool_limits.h"
#include "thread_pool2.h"
#include "thread_provider.h"

namespace orx {
namespace {

// A pool kind made on request: constructed over the locator (a failure is traced through it),
// then initialised; a failing initialisation destroys it again.
template <class Pool, class Interface, class... InitArgs>
result_t MakePool(IServiceLocator* locator, Interface** out, InitArgs... init_args)
{
    if (!out)
        return eInvalidArg;
    Object<Pool, SimpleObjectFactory>* pool = nullptr;
    result_t result = SimpleObjectFactory::Create<Pool>(locator, &pool);
    if (Failed(result))
        return result;
    // Init runs after construction because it can fail with a result. Until it succeeds, *out is
    // not written, so a caller never sees a half-made pool.
    result = CallGuarded([&] { return pool->Init(init_args...); });
    if (Failed(result)) {
        // Drops the only reference handed out so far, the one from Create.
        pool->Release();
        return result;
    }
    *out = pool;
    return sOk;
}

}  // namespace

result_t ThreadManager::Init(const ThreadManagerSettings* settings)
{
    if (!settings)
        return eInvalidArg;
    if (settings->maximumThreads > kMaximumPoolThreads)
        return eInsufficientResources;
    return CallGuarded([&] { return threads_.Init(GetServiceLocator(), *settings); });
}

result_t ThreadManager::AddTask(IRunnable* runnable)
{
    if (!runnable)
        return eInvalidArg;
    return CallGuarded([&] { return threads_.AddTask(runnable); });
}

result_t ThreadManager::CreateThreadProvider(std::uint32_t reservedThreads, bool asyncReservation,
                                             ITaskRunner** out)
{
    return MakePool<ThreadProvider>(GetServiceLocator(), out, static_cast<IThreadManager*>(this),
                                    threads_.holder(), reservedThreads, asyncReservation);
}

result_t ThreadManager::CreateThreadPool2(const ThreadPoolSettings* settings,
                                          IThreadContextGenerator* generator, IThreadPool2** out)
{
    return MakePool<ThreadPool2>(GetServiceLocator(), out, static_cast<IThreadManager*>(this),
                                 threads_.holder(), generator, settings);
}

result_t ThreadManager::Shutdown()
{
    return CallGuarded([&] {
        // Callers on other threads queue up here, so a second Shutdown does not return while the
        // first is still stopping the threads. The mutex is recursive, so a nested call on the
        // same thread does not block on it.
        std::lock_guard<std::recursive_mutex> lock(shutdown_mutex_);
        threads_.Stop();
        return sOk;
    });
}

}  // namespace orx
