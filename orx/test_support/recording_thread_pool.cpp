/*
 * Implements a thread pool that starts no threads: an added task waits in queue_ until some caller
 * runs it through RunNext or WaitForAllTasks, on that caller's own thread. A task moves from
 * queue_ to running_ and then out of both, and the pool holds one reference to it along that whole
 * path. One mutex guards the containers and the call counters, and changed_ is notified when a
 * task is added, cancelled or finished, so that waiting threads look again.
 */
#include "orx_test/recording_thread_pool.h"

#include <algorithm>
#include <new>
#include <stdexcept>

namespace orx_test {

RecordingThreadPool::~RecordingThreadPool()
{
    // Tasks that were never run still carry the reference AddTask took.
    for (orx::IRunnable* runnable : queue_)
        runnable->Release();
}

std::uint32_t RecordingThreadPool::AddRef() { return ++refs_; }

// Reaching zero deletes nothing: the pool's life is its owner's business, not the count's.
std::uint32_t RecordingThreadPool::Release() { return --refs_; }

orx::result_t RecordingThreadPool::QueryInterface(orx::iid_t iid, void** out)
{
    if (iid == 0 || iid == orx::IThreadPool::interface_id) {
        AddRef();
        *out = static_cast<orx::IThreadPool*>(this);
        return orx::sOk;
    }
    *out = nullptr;
    return orx::eNoInterface;
}

orx::result_t RecordingThreadPool::Init(const orx::ThreadPoolParams* params,
                                        orx::IThreadContext*)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // A null params keeps the earlier params_ and still succeeds.
    if (params)
        params_ = *params;
    return orx::sOk;
}

orx::result_t RecordingThreadPool::GetParams(orx::ThreadPoolParams* out)
{
    if (!out)
        return orx::eInvalidArg;
    std::lock_guard<std::mutex> lock(mutex_);
    *out = params_;
    return orx::sOk;
}

orx::result_t RecordingThreadPool::SetParams(const orx::ThreadPoolParams* params)
{
    return Init(params, nullptr);
}

orx::result_t RecordingThreadPool::AddTask(orx::IRunnable* runnable, std::int32_t)
{
    const AddFailure failure = add_failure_;
    const orx::result_t refusal = refusal_;
    std::lock_guard<std::mutex> lock(mutex_);
    // Recorded before the outcome is chosen, so refused and throwing calls also show in added()
    // and wake WaitForAdded. No reference is taken for added_, so its pointers can outlive their
    // runnables.
    added_.push_back(runnable);
    changed_.notify_all();
    switch (failure) {
    case AddFailure::kBadAlloc: throw std::bad_alloc();
    case AddFailure::kRuntimeError: throw std::runtime_error("recording pool failure");
    case AddFailure::kNone: break;
    }
    if (orx::Failed(refusal))
        return refusal;
    runnable->AddRef();
    queue_.push_back(runnable);
    return orx::sOk;
}

orx::result_t RecordingThreadPool::AddUniqueTask(orx::IRunnable* runnable, std::int32_t priority)
{
    return AddTask(runnable, priority);
}

orx::result_t RecordingThreadPool::WaitTask(orx::IRunnable* runnable)
{
    std::unique_lock<std::mutex> lock(mutex_);
    ++wait_calls_;
    // Runs nothing itself: another thread has to run or cancel the task for the wait to end. A
    // runnable the pool does not hold passes at once.
    changed_.wait(lock, [&] {
        return running_.count(runnable) == 0 &&
               std::find(queue_.begin(), queue_.end(), runnable) == queue_.end();
    });
    return orx::sOk;
}

orx::result_t RecordingThreadPool::CancelTask(orx::IRunnable* runnable)
{
    orx::IRunnable* cancelled = nullptr;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++cancel_calls_;
        // Only waiting tasks can be cancelled; one already running gives sFalse. A runnable queued
        // twice loses just its first entry.
        auto found = std::find(queue_.begin(), queue_.end(), runnable);
        if (found == queue_.end())
            return orx::sFalse;
        cancelled = *found;
        queue_.erase(found);
        changed_.notify_all();
    }
    // The queue's reference is dropped after the lock is gone, because Release may run code that
    // calls the pool again and a std::mutex cannot be locked twice by one thread.
    cancelled->Release();
    return orx::sOk;
}

orx::result_t RecordingThreadPool::GetTaskState(orx::IRunnable* runnable, std::int32_t* state)
{
    if (!runnable || !state)
        return orx::eInvalidArg;
    std::lock_guard<std::mutex> lock(mutex_);
    if (std::find(queue_.begin(), queue_.end(), runnable) != queue_.end())
        *state = orx::kPoolTaskQueued;
    else if (running_.count(runnable))
        *state = orx::kPoolTaskRunning;
    else
        *state = orx::kPoolTaskNotHeld;
    return orx::sOk;
}

orx::result_t RecordingThreadPool::WaitForAllTasks()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++wait_for_all_calls_;
    }
    // Also runs tasks that are added while the queue drains. The wait below is for those that
    // other threads took through RunNext.
    while (RunNext()) {
    }
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return running_.empty() && queue_.empty(); });
    return orx::sOk;
}

orx::result_t RecordingThreadPool::CancelAllTasks()
{
    std::deque<orx::IRunnable*> cancelled;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        cancelled.swap(queue_);
        changed_.notify_all();
    }
    for (orx::IRunnable* runnable : cancelled)
        runnable->Release();
    return orx::sOk;
}

bool RecordingThreadPool::RunNext()
{
    orx::IRunnable* runnable = nullptr;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (queue_.empty())
            return false;
        runnable = queue_.front();
        queue_.pop_front();
        // Done under the same lock as the pop, so no waiter can see the task as neither queued nor
        // running before it has run.
        running_.insert(runnable);
    }
    // The result and any exception are dropped, so that the task still leaves running_ and is
    // released.
    try {
        runnable->Run(0);
    } catch (...) {
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        running_.erase(running_.find(runnable));
        changed_.notify_all();
    }
    runnable->Release();
    return true;
}

bool RecordingThreadPool::WaitForAdded(std::size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> lock(mutex_);
    // The count is the total since the pool was made, not of further calls; false means the
    // timeout passed first.
    return changed_.wait_for(lock, timeout, [&] { return added_.size() >= count; });
}

std::vector<orx::IRunnable*> RecordingThreadPool::added() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return added_;
}

std::size_t RecordingThreadPool::queued() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return queue_.size();
}

int RecordingThreadPool::cancel_calls() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return cancel_calls_;
}

int RecordingThreadPool::wait_calls() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return wait_calls_;
}

int RecordingThreadPool::wait_for_all_calls() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return wait_for_all_calls_;
}

}  // namespace orx_test
