// A one-way gate for sequencing threads in tests: waiters block until it is opened. The wait is
// bounded by a generous limit only so that a fault shows as a failed check instead of a hang; no
// test depends on how long anything takes.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace orx_test {

// Long enough for any sanitizer or emulator; only a fault reaches it.
constexpr std::chrono::seconds kGenerousWait{60};

class Gate {
public:
    void Open();
    bool is_open() const;
    // True once the gate is open; false when the generous limit passed first.
    bool Wait() const;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable opened_;
    bool open_ = false;
};

// Blocks until `done()` holds (checked whenever `Notify` is called); false after the generous
// limit. For counts that several threads advance.
class Progress {
public:
    template <class Done>
    bool WaitUntil(Done done) const
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, kGenerousWait, done);
    }
    // Reads what the waiters check, under the lock.
    template <class Read>
    auto Inspect(Read read) const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return read();
    }
    // Changes what the waiters check (`change` runs under the lock) and wakes them.
    template <class Change>
    void Notify(Change change)
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            change();
        }
        changed_.notify_all();
    }

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
};

// Looks every millisecond until `done()` holds; false after the generous limit. For state that
// nothing signals (a thread's flags, a count another thread lowers as it goes).
template <class Done>
bool PollUntil(Done done)
{
    const auto deadline = std::chrono::steady_clock::now() + kGenerousWait;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Runs `call` on the calling thread and returns once it has. A call that has not returned within
// the generous limit is a hang that nothing in the test can end: the program then stops with
// `what` on the standard error and a failing status, instead of waiting for ever.
template <class Call>
void RunBounded(const char* what, Call&& call)
{
    std::mutex mutex;
    std::condition_variable returned;
    bool done = false;
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> lock(mutex);
        if (!returned.wait_for(lock, kGenerousWait, [&] { return done; })) {
            std::fprintf(stderr, "%s did not return within %lld s: the test stops here\n", what,
                         static_cast<long long>(kGenerousWait.count()));
            std::fflush(stderr);
            std::_Exit(EXIT_FAILURE);
        }
    });
    call();
    {
        std::lock_guard<std::mutex> lock(mutex);
        done = true;
    }
    returned.notify_all();
    watchdog.join();
}

}  // namespace orx_test
