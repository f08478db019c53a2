// The time that a stand-in spends in its own code, for the benchmarks that take it out of what
// they measure (a real module's time would be another). When the environment variable that the
// stand-in names holds a file, each copy of the library adds up the time of the stretches of its
// own code and, when it is unloaded, appends one line to that file: the number of stretches and
// their nanoseconds, as two decimal numbers.
//
// A stretch is timed on the steady clock, whose reading costs tens of nanoseconds: these
// stand-ins are called many times per message, for a few microseconds each, and never wait
// inside, so the time is their processor time but when their thread lost its processor in the
// middle (a benchmark reports how often its threads waited for one). A stretch ends before the
// stand-in calls back into the SDK (its registry, object cache, a stream it hands over) or waits
// (a delay a test scripts), and the next one begins after (Outside): that time is not its own.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>

namespace standins {

// The variables of the stand-ins that count their time so.
inline constexpr const char* kHvnFacadeTimeFileVariable = "ZAF_STANDIN_HVN_FACADE_TIME_FILE";
inline constexpr const char* kHeurapTimeFileVariable = "ZAF_STANDIN_HEURAP_TIME_FILE";

class OwnTime {
public:
    explicit OwnTime(const char* variable)
    {
        if (const char* path = std::getenv(variable))
            path_ = path;
    }
    OwnTime(const OwnTime&) = delete;
    OwnTime& operator=(const OwnTime&) = delete;
    ~OwnTime()
    {
        if (!path_.empty() && stretches_ != 0)
            std::ofstream(path_, std::ios::app) << stretches_.load() << " " << nanoseconds_.load() << "\n";
    }

    bool counting() const { return !path_.empty(); }
    void Add(std::uint64_t nanoseconds)
    {
        stretches_.fetch_add(1, std::memory_order_relaxed);
        nanoseconds_.fetch_add(nanoseconds, std::memory_order_relaxed);
    }

private:
    std::string path_;
    std::atomic<std::uint64_t> stretches_{0};
    std::atomic<std::uint64_t> nanoseconds_{0};
};

// A stretch from construction to Pause or destruction; Resume begins the next one.
class OwnStretch {
public:
    explicit OwnStretch(OwnTime& time) : time_(time) { Resume(); }
    OwnStretch(const OwnStretch&) = delete;
    OwnStretch& operator=(const OwnStretch&) = delete;
    ~OwnStretch() { Pause(); }

    void Pause()
    {
        if (!running_)
            return;
        running_ = false;
        time_.Add(static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start_).count()));
    }
    void Resume()
    {
        if (running_ || !time_.counting())
            return;
        running_ = true;
        start_ = Clock::now();
    }

private:
    using Clock = std::chrono::steady_clock;

    OwnTime& time_;
    bool running_ = false;
    Clock::time_point start_;
};

// `call`'s result, with `stretch` paused while it runs: the stand-in calls back into the SDK or
// waits.
template <class Call>
decltype(auto) Outside(OwnStretch& stretch, Call&& call)
{
    struct Paused {
        explicit Paused(OwnStretch& paused) : stretch(paused) { stretch.Pause(); }
        Paused(const Paused&) = delete;
        Paused& operator=(const Paused&) = delete;
        ~Paused() { stretch.Resume(); }
        OwnStretch& stretch;
    } paused(stretch);
    return std::forward<Call>(call)();
}

}  // namespace standins
