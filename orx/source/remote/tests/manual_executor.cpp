/*
 * Lets a test decide when thread-pool work happens. AddTask pairs each runnable with a new handle
 * and appends the pair; Run or Drop then lets the runnable go and opens the handle's gate, which
 * frees whoever blocks in Wait. Pairs are never erased, so an index stays valid for the executor's
 * life. A handle deletes itself at its last Release, while the executor's own count frees nothing.
 */
#include "manual_executor.h"

namespace remote_test {

std::uint32_t ManualHandle::Release()
{
    const std::uint32_t count = --refs_;
    if (count == 0)
        delete this;
    return count;
}

orx::result_t ManualHandle::QueryInterface(orx::iid_t iid, void** out)
{
    if (iid != 0 && iid != orx::IAsyncOperation::interface_id) {
        *out = nullptr;
        return orx::eNoInterface;
    }
    AddRef();
    *out = static_cast<orx::IAsyncOperation*>(this);
    return orx::sOk;
}

orx::result_t ManualHandle::Wait()
{
    ++waits_;
    ++waiting_;
    const bool over = over_.Wait();
    --waiting_;
    return over ? orx::sOk : orx::eOperationTimeout;
}

orx::result_t ManualHandle::WaitFor(std::uint32_t) { return Wait(); }

void ManualHandle::MarkOver() { over_.Open(); }

ManualExecutor::~ManualExecutor()
{
    for (std::size_t i = 0; i < tasks_.size(); ++i)
        Drop(i);
}

orx::result_t ManualExecutor::QueryInterface(orx::iid_t iid, void** out)
{
    if (iid != 0 && iid != orx::IThreadPool2::interface_id) {
        *out = nullptr;
        return orx::eNoInterface;
    }
    AddRef();
    *out = static_cast<orx::IThreadPool2*>(this);
    return orx::sOk;
}

orx::result_t ManualExecutor::AddTask(orx::IRunnable* runnable, orx::IAsyncOperation** out)
{
    if (orx::Failed(refusal_))
        return refusal_;
    Kept kept{orx::objptr_t<orx::IRunnable>(runnable), {}};
    *kept.handle.Ref() = new ManualHandle;
    // As a pool does: the handle reaches the caller when AddTask returns.
    orx::objptr_t<ManualHandle> handle = kept.handle;
    // Stored before it may run, because Run finds the task by its index.
    tasks_.push_back(std::move(kept));
    if (mode_ == Mode::kRunInside)
        Run(tasks_.size() - 1);
    if (out) {
        handle->AddRef();
        *out = handle.get();
    }
    return orx::sOk;
}

void ManualExecutor::Run(std::size_t index, std::int32_t context)
{
    Kept& kept = tasks_[index];
    if (!kept.runnable)
        return;
    // Moved out first, so a second Run of this index returns at once. Released before the gate
    // opens, so a waiter wakes with the executor's reference already gone.
    orx::objptr_t<orx::IRunnable> runnable = std::move(kept.runnable);
    runnable->Run(context);
    runnable = nullptr;
    kept.handle->MarkOver();
}

void ManualExecutor::Drop(std::size_t index)
{
    Kept& kept = tasks_[index];
    kept.runnable = nullptr;
    kept.handle->MarkOver();
}

}  // namespace remote_test
