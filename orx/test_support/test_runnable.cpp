/*
 * Records each run of a task with its thread and context, and lets a test wait for runs to begin
 * or end. Run counts the start, calls body_ if there is one, and counts the finish on its way out.
 * Changes to this state go through progress_.Notify, and reads and waits through Inspect and
 * WaitUntil on the same object.
 */
#include "orx_test/test_runnable.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace orx_test {
namespace {

// Counts the run as finished however the body ends.
class FinishedOnExit {
public:
    explicit FinishedOnExit(std::function<void()> on_exit) : on_exit_(std::move(on_exit)) {}
    // A copy would call on_exit_ a second time and count one run as finished twice.
    FinishedOnExit(const FinishedOnExit&) = delete;
    FinishedOnExit& operator=(const FinishedOnExit&) = delete;
    ~FinishedOnExit() { on_exit_(); }

private:
    std::function<void()> on_exit_;
};

}  // namespace

// A component drops its reference only after the run returned; nothing announces it, so the
// count is polled.
TestRunnable::~TestRunnable()
{
    const auto deadline = std::chrono::steady_clock::now() + kGenerousWait;
    // The wait is bounded, so a reference that is never dropped ends in a test failure and not in
    // a hang.
    while (refs_.load() != 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(refs_.load(), 0u) << "a component still holds the runnable";
}

orx::result_t TestRunnable::QueryInterface(orx::iid_t iid, void** out)
{
    if (iid == 0 || iid == orx::IRunnable::interface_id) {
        AddRef();
        *out = static_cast<orx::IRunnable*>(this);
        return orx::sOk;
    }
    *out = nullptr;
    return orx::eNoInterface;
}

orx::result_t TestRunnable::Run(std::int32_t context)
{
    progress_.Notify([&] {
        ++runs_;
        thread_ids_.push_back(gettid());
        contexts_.push_back(context);
    });
    // Made after the start is counted, so finished_ never passes runs_; its destructor runs after
    // body_ has returned or thrown.
    FinishedOnExit finished([this] { progress_.Notify([this] { ++finished_; }); });
    return body_ ? body_(context) : orx::sOk;
}

int TestRunnable::runs() const
{
    return progress_.Inspect([this] { return runs_; });
}

int TestRunnable::finished() const
{
    return progress_.Inspect([this] { return finished_; });
}

bool TestRunnable::WaitForRuns(int count) const
{
    return progress_.WaitUntil([&] { return runs_ >= count; });
}

bool TestRunnable::WaitForFinished(int count) const
{
    return progress_.WaitUntil([&] { return finished_ >= count; });
}

std::vector<pid_t> TestRunnable::thread_ids() const
{
    return progress_.Inspect([this] { return thread_ids_; });
}

std::vector<std::int32_t> TestRunnable::contexts() const
{
    return progress_.Inspect([this] { return contexts_; });
}

}  // namespace orx_test
