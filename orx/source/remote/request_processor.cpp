/*
 * Implements the processor that runs tasks on the submitting thread, and the choice between the
 * three kinds of processor. The inline kind keeps no queue, only a flag that Stop clears and
 * Process reads.
 */
#include "request_processor.h"

#include <new>

#include "executor_request_processor.h"
#include "orx/irunnable.h"
#include "pooled_request_processor.h"

namespace orx {

result_t InlineRequestProcessor::Process(IRunnable* task)
{
    if (!task)
        return eInvalidArg;
    if (!running_.load())
        return eInvalidState;
    // The task has finished by the time the submitter gets sOk, which is why WaitAll has nothing
    // to wait for.
    task->Run(0);
    return sOk;
}

result_t InlineRequestProcessor::Stop()
{
    running_.store(false);
    return sOk;
}

result_t InlineRequestProcessor::WaitAll() { return sOk; }

result_t InlineRequestProcessor::GetLimits(ProcessorLimits*) { return eNotSupported; }

result_t InlineRequestProcessor::SetLimits(const ProcessorLimits*) { return eNotSupported; }

result_t CreateRequestProcessor(IServiceLocator* locator, IThreadPool2* executor,
                                std::uint32_t maximum_threads, std::uint32_t maximum_queue_length,
                                std::unique_ptr<RequestProcessor>& processor)
{
    std::unique_ptr<RequestProcessor> made;
    // An executor takes precedence and the two limits are then ignored; without one, 0 or 1
    // threads give the inline kind and 2 the pooled one.
    if (executor) {
        made.reset(new (std::nothrow) ExecutorRequestProcessor(locator, executor));
    } else if (maximum_threads < 2) {
        made.reset(new (std::nothrow) InlineRequestProcessor);
    } else {
        auto* pooled = new (std::nothrow) PooledRequestProcessor;
        // Owned before Init, so the early return below deletes a half-made processor.
        made.reset(pooled);
        if (pooled) {
            const result_t initialised =
                pooled->Init(locator, {maximum_threads, maximum_queue_length});
            if (Failed(initialised))
                return initialised;
        }
    }
    if (!made)
        return eOutOfMemory;
    processor = std::move(made);
    return sOk;
}

}  // namespace orx
