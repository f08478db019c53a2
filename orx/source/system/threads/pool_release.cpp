/*
 * Moves the caller's pool reference to a thread that may wait for the pool's workers to leave. The
 * first choice is a task for the locator's thread manager, the second a detached thread. The
 * reference is moved and not copied at each step, and every failed step puts it back in `pool`, so
 * the last resort still finds it there.
 */
#include "pool_release.h"

#include <memory>
#include <thread>
#include <utility>

#include "orx/irunnable.h"
#include "orx/ithread_manager.h"
#include "orx/object.h"

namespace orx {
namespace {

// Lets go of a pool on a thread of the thread manager.
class PoolRelease : public IRunnable, public ObjectRootEx<NoServiceStrategy> {
public:
    using Interfaces = InterfaceList<IRunnable>;

    result_t Run(std::int32_t) override
    {
        pool_.reset();
        return sOk;
    }

    // The pool, when the release could not be handed over after all.
    objptr_t<IThreadPool> TakeBack() { return std::move(pool_); }

protected:
    explicit PoolRelease(objptr_t<IThreadPool>&& pool) : pool_(std::move(pool)) {}
    ~PoolRelease() = default;

private:
    objptr_t<IThreadPool> pool_;
};

}  // namespace

namespace {

bool MoveToAnotherThread(IServiceLocator* locator, objptr_t<IThreadPool>& pool) noexcept
{
    try {
        objptr_t<IThreadManager> manager;
        if (Succeeded(locator->GetInterface(IThreadManager::service_id, 0,
                                            reinterpret_cast<void**>(manager.Ref()))) &&
            manager) {
            auto* release = SimpleObjectFactory::New<PoolRelease>(std::move(pool));
            const bool handed_over = Succeeded(manager->AddTask(release));
            // A refused runnable still holds the pool, so the reference comes back for the second
            // attempt below.
            if (!handed_over)
                pool = release->TakeBack();
            release->Release();
            if (handed_over)
                return true;
        }
        auto held = std::make_unique<objptr_t<IThreadPool>>(std::move(pool));
        try {
            // The lambda captures a raw pointer, so when the thread cannot start, `held` still
            // owns the reference and the handler can return it.
            std::thread([kept = held.get()] { delete kept; }).detach();
        } catch (...) {
            pool = std::move(*held);
            return false;
        }
        held.release();
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace

bool ReleasePoolElsewhere(IServiceLocator* locator, objptr_t<IThreadPool>& pool) noexcept
{
    if (!pool || MoveToAnotherThread(locator, pool))
        return true;
    // No Release matches this reference, so the reset below cannot be the last release and wait
    // for the calling worker.
    pool->AddRef();
    pool.reset();
    return false;
}

}  // namespace orx
