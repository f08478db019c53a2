// The request processor that feeds an executor of the caller's (a second-generation thread pool)
// and keeps what it submitted in a pending list, so that WaitAll and Stop can wait for it.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

#include "intrusive_list.h"
#include "orx/iasync_operation.h"
#include "orx/interface_list.h"
#include "orx/irunnable.h"
#include "orx/ithread_pool2.h"
#include "orx/objptr.h"
#include "request_processor.h"

namespace orx {

class ExecutorRequestProcessor;

// The runnable submitted in place of the caller's task: it runs the task and then leaves the
// pending list. Counted in the module's live objects.
class ProcessorTask : public IRunnable, public IntrusiveListNode<ProcessorTask> {
public:
    using Interfaces = InterfaceList<IRunnable>;

    result_t Run(std::int32_t context) override;

protected:
    ProcessorTask(ExecutorRequestProcessor* processor, IRunnable* task);
    // A wrapper that never ran (the executor dropped it) leaves the list here.
    ~ProcessorTask();

private:
    friend class ExecutorRequestProcessor;

    // Leaves the pending list when in it, and lets go of processor, task and handle.
    void Detach();

    // Null once detached.
    ExecutorRequestProcessor* processor_;
    objptr_t<IRunnable> task_;
    // Filled by the executor's AddTask.
    objptr_t<IAsyncOperation> handle_;
    // Under the processor's mutex.
    bool linked_ = false;
    // The thread that runs the task, while it runs; under the processor's mutex.
    std::thread::id runner_;
};

class ExecutorRequestProcessor final : public RequestProcessor {
public:
    // Keeps a reference on `executor`; `locator` (may be null) traces a wrapper that cannot be
    // made.
    ExecutorRequestProcessor(IServiceLocator* locator, IThreadPool2* executor);
    // The owner calls Stop first: wrappers still queued point at the processor.
    ~ExecutorRequestProcessor() override = default;

    result_t Process(IRunnable* task) override;
    result_t Stop() override;
    // Waits on the handle of every pending task but those running on the calling thread.
    result_t WaitAll() override;
    result_t GetLimits(ProcessorLimits* out) override;
    result_t SetLimits(const ProcessorLimits* limits) override;

private:
    friend class ProcessorTask;

    // Under mutex_.
    void Unlink(ProcessorTask* wrapper);

    objptr_t<IServiceLocator> locator_;
    objptr_t<IThreadPool2> executor_;
    std::atomic<bool> running_{true};
    IntrusiveList<ProcessorTask> pending_;
    std::uint32_t pending_count_ = 0;
    // Guards the pending list, its count and the wrappers' list state.
    std::recursive_mutex mutex_;
};

}  // namespace orx
