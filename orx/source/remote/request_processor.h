// Where a unit of remoting work runs: the transport connections hand a processor every received
// message and every reply to deliver. Three kinds: at once on the submitting thread, on a pool of
// the thread manager's threads, or on an executor that the caller supplies.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "orx/result_codes.h"

namespace orx {

class IRunnable;
class IServiceLocator;
class IThreadPool2;

// The two limits of a pooled processor.
struct ProcessorLimits {
    std::uint32_t maximumThreads;
    std::uint32_t maximumQueueLength;
};

// No reference count: its one owner deletes it.
class RequestProcessor {
public:
    RequestProcessor() = default;
    RequestProcessor(const RequestProcessor&) = delete;
    RequestProcessor& operator=(const RequestProcessor&) = delete;
    virtual ~RequestProcessor() = default;

    // eInvalidState after Stop: the task is neither run nor kept; eInvalidArg without a task.
    virtual result_t Process(IRunnable* task) = 0;
    // Refuses further tasks and waits for those accepted before (not for the caller's own).
    virtual result_t Stop() = 0;
    // Waits until the tasks accepted so far have run (not for the caller's own).
    virtual result_t WaitAll() = 0;
    // eNotSupported for the kinds that have no limits.
    virtual result_t GetLimits(ProcessorLimits* out) = 0;
    virtual result_t SetLimits(const ProcessorLimits* limits) = 0;
    // Process runs the task on the calling thread.
    virtual bool RunsOnCaller() const { return false; }
};

// Runs every task at once on the submitting thread (for a transport: its polling thread).
class InlineRequestProcessor final : public RequestProcessor {
public:
    result_t Process(IRunnable* task) override;
    result_t Stop() override;
    result_t WaitAll() override;
    result_t GetLimits(ProcessorLimits* out) override;
    result_t SetLimits(const ProcessorLimits* limits) override;
    bool RunsOnCaller() const override { return true; }

private:
    std::atomic<bool> running_{true};
};

// With an executor: a processor that feeds it; else with fewer than two threads an inline one;
// else a pooled one over a pool of the locator's thread manager. On success a processor that
// `processor` held before is deleted and the new one takes its place; on failure (eOutOfMemory,
// or the thread manager's or the pool's failure) `processor` is left as it was.
result_t CreateRequestProcessor(IServiceLocator* locator, IThreadPool2* executor,
                                std::uint32_t maximum_threads, std::uint32_t maximum_queue_length,
                                std::unique_ptr<RequestProcessor>& processor);

}  // namespace orx
