#include "executor_request_processor.h"

#include <vector>

#include "orx/object.h"

namespace orx {

ProcessorTask::ProcessorTask(ExecutorRequestProcessor* processor, IRunnable* task)
    : processor_(processor), task_(task)
{
}

ProcessorTask::~ProcessorTask() { Detach(); }

void ProcessorTask::Detach()
{
    objptr_t<IRunnable> task;
    objptr_t<IAsyncOperation> handle;
    ExecutorRequestProcessor* processor = processor_;
    if (!processor)
        return;
    {
        std::lock_guard<std::recursive_mutex> lock(processor->mutex_);
        processor->Unlink(this);
        processor_ = nullptr;
        task.swap(task_);
        handle.swap(handle_);
    }
    // What they hold goes after the processor's lock is let go.
}

result_t ProcessorTask::Run(std::int32_t context)
{
    ExecutorRequestProcessor* processor = processor_;
    if (!processor)
        return sOk;
    objptr_t<IRunnable> task;
    {
        std::lock_guard<std::recursive_mutex> lock(processor->mutex_);
        runner_ = std::this_thread::get_id();
        task = task_;
    }
    if (task)
        task->Run(context);
    Detach();
    return sOk;
}

ExecutorRequestProcessor::ExecutorRequestProcessor(IServiceLocator* locator,
                                                   IThreadPool2* executor)
    : locator_(locator), executor_(executor)
{
}

void ExecutorRequestProcessor::Unlink(ProcessorTask* wrapper)
{
    if (!wrapper->linked_)
        return;
    pending_.Remove(wrapper);
    wrapper->linked_ = false;
    --pending_count_;
}

result_t ExecutorRequestProcessor::Process(IRunnable* task)
{
    if (!task)
        return eInvalidArg;
    ProcessorTask* wrapper = nullptr;
    try {
        wrapper = SimpleObjectFactory::New<ProcessorTask>(this, task);
    } catch (...) {
        return detail::TraceConstructionException(locator_.get());
    }
    result_t result = eInvalidState;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        if (running_.load()) {
            // Linked before the executor has it, so that a task that runs at once (on a worker,
            // or inside AddTask on this thread) finds itself in the list when it leaves it.
            pending_.PushBack(wrapper);
            wrapper->linked_ = true;
            ++pending_count_;
            result = executor_->AddTask(wrapper, wrapper->handle_.Ref());
        }
    }
    if (Failed(result))
        wrapper->Detach();
    // The executor holds its own reference while it keeps the task.
    wrapper->Release();
    return result;
}

result_t ExecutorRequestProcessor::Stop()
{
    running_.exchange(false);
    return WaitAll();
}

result_t ExecutorRequestProcessor::WaitAll()
{
    return CallGuarded([&] {
        std::vector<objptr_t<IAsyncOperation>> handles;
        {
            std::lock_guard<std::recursive_mutex> lock(mutex_);
            handles.reserve(pending_count_);
            const std::thread::id here = std::this_thread::get_id();
            for (ProcessorTask* wrapper = pending_.front(); wrapper;
                 wrapper = IntrusiveList<ProcessorTask>::next(wrapper)) {
                // A task that waits for its own processor counts itself out.
                if (wrapper->handle_ && wrapper->runner_ != here)
                    handles.push_back(wrapper->handle_);
            }
        }
        // Tasks that end meanwhile leave the list on their own; their handles are over.
        for (const objptr_t<IAsyncOperation>& handle : handles)
            handle->Wait();
        return sOk;
    });
}

result_t ExecutorRequestProcessor::GetLimits(ProcessorLimits*) { return eNotSupported; }

result_t ExecutorRequestProcessor::SetLimits(const ProcessorLimits*) { return eNotSupported; }

}  // namespace orx
