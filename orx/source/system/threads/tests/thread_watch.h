// Watching the threads that run a test's runnables: a thread-local guard reports the end of each
// watched thread, and the kernel's task list shows when it is gone.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <set>
#include <string>
#include <thread>

#include "orx_test/gate.h"

namespace orx_test {

// Must outlive the threads it watches (a fixture member does).
class ThreadEnds {
public:
    // On the thread to watch: its end is reported once it has run its thread-local destructors.
    void Watch()
    {
        thread_local Guard guard;
        if (!guard.owner) {
            guard.owner = this;
            guard.tid = gettid();
        }
    }
    bool WaitForEnd(pid_t tid) const
    {
        return progress_.WaitUntil([&] { return ended_.count(tid) != 0; });
    }
    bool HasEnded(pid_t tid) const
    {
        return progress_.Inspect([&] { return ended_.count(tid) != 0; });
    }

private:
    struct Guard {
        ThreadEnds* owner = nullptr;
        pid_t tid = 0;
        ~Guard()
        {
            if (owner)
                owner->progress_.Notify([this] { owner->ended_.insert(tid); });
        }
    };

    Progress progress_;
    std::set<pid_t> ended_;
};

inline bool TaskExists(pid_t tid)
{
    return access(("/proc/self/task/" + std::to_string(tid)).c_str(), F_OK) == 0;
}

// For states that nothing announces (a thread that has parked itself, a task the kernel has
// removed): checks `condition` until it holds; false after the generous limit.
template <class Condition>
bool Eventually(Condition condition)
{
    const auto deadline = std::chrono::steady_clock::now() + kGenerousWait;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace orx_test
