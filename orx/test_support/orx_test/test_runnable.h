// An IRunnable double that lives on the test's stack (a count of 0 destroys nothing): it counts
// its references and runs, records the thread and the context value of each run, and runs an
// optional body (which may block on a gate, throw or return a code). Its destruction waits until
// no component holds it any more, so that a run still finishing never touches a dead object.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "orx/irunnable.h"
#include "orx_test/gate.h"

namespace orx_test {

class TestRunnable final : public orx::IRunnable {
public:
    using Body = std::function<orx::result_t(std::int32_t context)>;

    TestRunnable() = default;
    explicit TestRunnable(Body body) : body_(std::move(body)) {}
    TestRunnable(const TestRunnable&) = delete;
    TestRunnable& operator=(const TestRunnable&) = delete;
    ~TestRunnable();

    std::uint32_t AddRef() override { return ++refs_; }
    std::uint32_t Release() override { return --refs_; }
    orx::result_t QueryInterface(orx::iid_t iid, void** out) override;
    orx::result_t Run(std::int32_t context) override;

    std::uint32_t refs() const { return refs_; }
    // Runs begun, and runs whose body has returned or thrown.
    int runs() const;
    int finished() const;
    // Until at least `count` runs have begun (or finished); false after the generous limit.
    bool WaitForRuns(int count) const;
    bool WaitForFinished(int count) const;
    // Kernel thread id and context value of each run, in the order the runs began.
    std::vector<pid_t> thread_ids() const;
    std::vector<std::int32_t> contexts() const;

private:
    Body body_;
    std::atomic<std::uint32_t> refs_{0};
    Progress progress_;
    int runs_ = 0;
    int finished_ = 0;
    std::vector<pid_t> thread_ids_;
    std::vector<std::int32_t> contexts_;
};

}  // namespace orx_test
