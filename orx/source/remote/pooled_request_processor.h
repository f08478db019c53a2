// The request processor that owns a pool made by the locator's thread manager.
#pragma once

#include <atomic>
#include <mutex>

#include "orx/ithread_pool2.h"
#include "orx/objptr.h"
#include "request_processor.h"

namespace orx {

// A pool {0, maximum threads, maximum queue length, 0, 0} of the locator's thread-manager
// service, waited for once (it is empty): the service's or the pool's failure as it is.
result_t CreateLimitedPool(IServiceLocator* locator, const ProcessorLimits& limits,
                           objptr_t<IThreadPool2>& out);
// The pool's limits through its settings: eNotSupported when it has none, else its result.
// The caller orders it with its own use of the limits.
result_t SetPoolLimits(IThreadPool2* pool, const ProcessorLimits& limits);

class PooledRequestProcessor final : public RequestProcessor {
public:
    PooledRequestProcessor() = default;
    // Releases the pool, which waits for its workers; run on one of them (the last reference to
    // a connection may go in a request it serves), it does not wait for that one.
    ~PooledRequestProcessor() override = default;

    // A pool {0, maximum threads, maximum queue length, 0, 0} of the thread-manager service:
    // eInvalidArg without a locator, else the service's or the pool's failure as it is.
    result_t Init(IServiceLocator* locator, const ProcessorLimits& limits);

    // The pool's AddTask, without a completion handle.
    result_t Process(IRunnable* task) override;
    // The pool's wait for all tasks.
    result_t Stop() override;
    result_t WaitAll() override;
    // eInvalidState once stopped.
    result_t GetLimits(ProcessorLimits* out) override;
    // Through the pool's settings (eNotSupported when it has none); stored when they took.
    result_t SetLimits(const ProcessorLimits* limits) override;

private:
    objptr_t<IThreadPool2> pool_;
    std::atomic<bool> running_{false};
    // Orders Process, Stop and the limit calls.
    std::recursive_mutex mutex_;
    ProcessorLimits limits_{};
};

}  // namespace orx
