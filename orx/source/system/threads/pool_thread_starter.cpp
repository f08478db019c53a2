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
    // No reference: the starter outlives its runnable.
    PoolThreadStarter* const starter_;
};

result_t PoolThreadStarter::Create(IServiceLocator* locator, IWorkerSite* site,
                                   IThreadManager* manager, WorkersGoneCallback callback,
                                   void* argument, PoolThreadStarter** out)
{
    if (!out || !site || !manager)
        return eInvalidArg;
    std::unique_ptr<PoolThreadStarter, void (*)(PoolThreadStarter*)> starter(
        new PoolThreadStarter(locator, site, manager, callback, argument),
        [](PoolThreadStarter* half_built) { half_built->Release(); });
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
    return sOk;
}

// Every manager thread that still runs a worker of the pool holds the runnable; the wait ends
// when the last of them has dropped it.
PoolThreadStarter::~PoolThreadStarter()
{
    if (runnable_) {
        runnable_->Release();
        runnable_released_.Wait();
    }
    manager_->Release();
    if (callback_)
        callback_(argument_);
}

std::uint32_t PoolThreadStarter::AddRef() { return refs_.fetch_add(1) + 1; }

std::uint32_t PoolThreadStarter::Release()
{
    const std::uint32_t count = refs_.fetch_sub(1) - 1;
    if (count == 0) {
        delete this;
        DecrementModuleObjectCount();
    }
    return count;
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
