#include "pool_thread_starter.h"

#include <memory>

#include "orx/interface_list.h"
#include "orx/irunnable.h"
#include "orx/ithread_manager.h"
#include "orx/module_object_count.h"
#include "orx/object.h"

namespace orx {

// The runnable that the thread manager runs for each worker of a pool. Every task item of the
// manager that holds it keeps one reference; its destruction tells the starter that the last
// worker has left.
class PoolWorkerRunnable : public IRunnable, public ObjectRootEx<NoServiceStrategy> {
public:
    using Interfaces = InterfaceList<IRunnable>;

    result_t Run(std::int32_t) override
    {
        starter_->RunWorker();
        return sOk;
    }

protected:
    explicit PoolWorkerRunnable(PoolThreadStarter* starter) : starter_(starter) {}
    ~PoolWorkerRunnable() { starter_->WorkerRunnableReleased(); }

private:
    // No reference: the starter outlives its runnable (or goes with it, when it was let go on a
    // worker).
    PoolThreadStarter* const starter_;
};

result_t PoolThreadStarter::Create(IServiceLocator* locator, IWorkerSite* site,
                                   IThreadManager* manager, WorkersGoneCallback callback,
                                   void* argument, PoolThreadStarter** out)
{
    if (!out || !site || !manager)
        return eInvalidArg;
    // A starter that never became whole does not report its workers' end.
    std::unique_ptr<PoolThreadStarter, void (*)(PoolThreadStarter*)> starter(
        new PoolThreadStarter(locator, site, manager, callback, argument),
        [](PoolThreadStarter* half_built) {
            half_built->callback_ = nullptr;
            half_built->Release();
        });
    const result_t result = starter->MakeWorkerRunnable();
    if (Failed(result))
        return result;
    *out = starter.release();
    return sOk;
}

PoolThreadStarter::PoolThreadStarter(IServiceLocator* locator, IWorkerSite* site,
                                     IThreadManager* manager, WorkersGoneCallback callback,
                                     void* argument)
    : ObjectRootEx(locator), site_(site), callback_(callback), argument_(argument), manager_(manager)
{
    manager_->AddRef();
    IncrementModuleObjectCount();
}

result_t PoolThreadStarter::MakeWorkerRunnable()
{
    const result_t result = runnable_released_.Init();
    if (Failed(result))
        return result;
    runnable_ = SimpleObjectFactory::New<PoolWorkerRunnable>(this);
    holds_runnable_ = true;
    return sOk;
}

// Every manager thread that still runs a worker of the pool holds the runnable; the wait ends
// when the last of them has dropped it (it has, for a starter let go on a worker).
PoolThreadStarter::~PoolThreadStarter()
{
    if (holds_runnable_) {
        runnable_->Release();
        runnable_released_.Wait();
    }
    manager_->Release();
    if (callback_)
        callback_(argument_);
}

void PoolThreadStarter::Destroy()
{
    delete this;
    DecrementModuleObjectCount();
}

std::uint32_t PoolThreadStarter::AddRef() { return refs_.fetch_add(1) + 1; }

std::uint32_t PoolThreadStarter::Release()
{
    const std::uint32_t count = refs_.fetch_sub(1) - 1;
    if (count == 0)
        Destroy();
    return count;
}

// The caller's reference passes to the runnable, which the calling worker's own task holds:
// the starter cannot go before this returns.
void PoolThreadStarter::ReleaseOnWorker()
{
    released_on_worker_.store(true);
    holds_runnable_ = false;
    runnable_->Release();
}

void PoolThreadStarter::WorkerRunnableReleased()
{
    if (released_on_worker_.load())
        Destroy();
    else
        runnable_released_.Set();
}

result_t PoolThreadStarter::QueryInterface(iid_t, void** out)
{
    if (out)
        *out = nullptr;
    return eNoInterface;
}

result_t PoolThreadStarter::StartOne() { return manager_->AddTask(runnable_); }

void PoolThreadStarter::RunWorker()
{
    orx::RunWorker(GetServiceLocator(), site_, pending_, [this] { return StartOne(); });
}

}  // namespace orx
