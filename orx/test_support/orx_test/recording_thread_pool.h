// An IThreadPool double that keeps the tasks handed to it until the test runs them, so that a
// test decides when a task starts and ends. It records every AddTask, can refuse tasks or throw
// from AddTask, and lives on the test's stack: a count of 0 destroys nothing.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <set>
#include <vector>

#include "orx/irunnable.h"
#include "orx/ithread_pool.h"

namespace orx_test {

class RecordingThreadPool final : public orx::IThreadPool {
public:
    enum class AddFailure { kNone, kBadAlloc, kRuntimeError };

    RecordingThreadPool() = default;
    RecordingThreadPool(const RecordingThreadPool&) = delete;
    RecordingThreadPool& operator=(const RecordingThreadPool&) = delete;
    ~RecordingThreadPool();

    std::uint32_t AddRef() override;
    std::uint32_t Release() override;
    orx::result_t QueryInterface(orx::iid_t iid, void** out) override;

    orx::result_t Init(const orx::ThreadPoolParams* params, orx::IThreadContext* context) override;
    orx::result_t GetParams(orx::ThreadPoolParams* out) override;
    orx::result_t SetParams(const orx::ThreadPoolParams* params) override;
    orx::result_t AddTask(orx::IRunnable* runnable, std::int32_t priority) override;
    orx::result_t AddUniqueTask(orx::IRunnable* runnable, std::int32_t priority) override;
    // Waits until the runnable is neither queued nor running.
    orx::result_t WaitTask(orx::IRunnable* runnable) override;
    // sOk when the runnable was queued (it is dropped); sFalse otherwise.
    orx::result_t CancelTask(orx::IRunnable* runnable) override;
    orx::result_t GetTaskState(orx::IRunnable* runnable, std::int32_t* state) override;
    // Runs every queued task on the calling thread, then waits for the running ones.
    orx::result_t WaitForAllTasks() override;
    orx::result_t CancelAllTasks() override;

    // Runs the oldest queued task on the calling thread (catching what it throws, as a pool
    // does); false when none is queued.
    bool RunNext();
    // Waits until `count` tasks have been handed over in all; false when `timeout` passed.
    bool WaitForAdded(std::size_t count, std::chrono::milliseconds timeout) const;
    // Every runnable handed to AddTask, in order, refused ones included.
    std::vector<orx::IRunnable*> added() const;
    std::size_t queued() const;
    int cancel_calls() const;
    int wait_calls() const;
    int wait_for_all_calls() const;

    // AddTask answers `code` (and keeps nothing) while it is negative.
    void RefuseTasks(orx::result_t code) { refusal_ = code; }
    // AddTask throws instead of queueing while set.
    void FailAdds(AddFailure failure) { add_failure_ = failure; }
    std::uint32_t refs() const { return refs_; }

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::atomic<std::uint32_t> refs_{0};
    std::atomic<orx::result_t> refusal_{orx::sOk};
    std::atomic<AddFailure> add_failure_{AddFailure::kNone};
    orx::ThreadPoolParams params_{};
    std::deque<orx::IRunnable*> queue_;  // one reference each
    std::multiset<orx::IRunnable*> running_;
    std::vector<orx::IRunnable*> added_;
    int cancel_calls_ = 0;
    int wait_calls_ = 0;
    int wait_for_all_calls_ = 0;
};

}  // namespace orx_test
