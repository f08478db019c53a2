// An executor (the second thread-pool interface) on the test's stack that keeps every task until
// the test runs or drops it, or runs each one inside AddTask. Its completion handles count the
// waits on them and block until their task is over.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "orx/iasync_operation.h"
#include "orx/irunnable.h"
#include "orx/ithread_pool2.h"
#include "orx/objptr.h"
#include "orx_test/gate.h"

namespace remote_test {

class ManualHandle final : public orx::IAsyncOperation {
public:
    std::uint32_t AddRef() override { return ++refs_; }
    std::uint32_t Release() override;
    orx::result_t QueryInterface(orx::iid_t iid, void** out) override;
    orx::result_t Wait() override;
    orx::result_t WaitFor(std::uint32_t milliseconds) override;
    orx::result_t Cancel() override { return orx::eInvalidState; }

    void MarkOver();
    int waits() const { return waits_.load(); }
    // Waiters blocked in Wait right now.
    int waiting() const { return waiting_.load(); }

private:
    ~ManualHandle() = default;

    std::atomic<std::uint32_t> refs_{1};
    std::atomic<int> waits_{0};
    std::atomic<int> waiting_{0};
    orx_test::Gate over_;
};

class ManualExecutor final : public orx::IThreadPool2 {
public:
    enum class Mode { kKeep, kRunInside };

    explicit ManualExecutor(Mode mode = Mode::kKeep) : mode_(mode) {}
    ManualExecutor(const ManualExecutor&) = delete;
    ManualExecutor& operator=(const ManualExecutor&) = delete;
    // Drops the tasks still kept.
    ~ManualExecutor();

    std::uint32_t AddRef() override { return ++refs_; }
    std::uint32_t Release() override { return --refs_; }
    orx::result_t QueryInterface(orx::iid_t iid, void** out) override;
    orx::result_t AddTask(orx::IRunnable* runnable, orx::IAsyncOperation** out) override;
    orx::result_t WaitForAllTasks() override { return orx::eNotImplemented; }
    orx::result_t CancelAllTasks() override { return orx::eNotImplemented; }

    // AddTask answers `code` and keeps nothing while it is negative.
    void Refuse(orx::result_t code) { refusal_ = code; }

    // Runs kept task `index` on the calling thread (with `context`), then lets it go.
    void Run(std::size_t index, std::int32_t context = 0);
    // Lets task `index` go without running it.
    void Drop(std::size_t index);
    std::size_t tasks() const { return tasks_.size(); }
    orx::IRunnable* task(std::size_t index) const { return tasks_[index].runnable.get(); }
    ManualHandle& handle(std::size_t index) const { return *tasks_[index].handle; }
    std::uint32_t refs() const { return refs_; }

private:
    struct Kept {
        orx::objptr_t<orx::IRunnable> runnable;
        orx::objptr_t<ManualHandle> handle;
    };

    const Mode mode_;
    std::atomic<std::uint32_t> refs_{0};
    orx::result_t refusal_ = orx::sOk;
    std::vector<Kept> tasks_;
};

}  // namespace remote_test
