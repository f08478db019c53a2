/*
 * Supplies the program's time, pauses and scan time-out, each adjustable by a value that
 * ReadTimingTestHooks takes from the environment. The values are atomics, so threads can read them
 * while another sets them.
 */
#include "plugin/source/timing.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace mdxzaf {

namespace {

std::atomic<time_t> clockOffset{0};
std::atomic<long> secondMs{1000};
std::atomic<time_t> scanTimeLimit{MaxScanningTime};
std::atomic<ClockFunction> testClock{nullptr};

// A hook's value when the variable holds a number in range.
bool HookValue(const char* name, long long low, long long high, long long& value)
{
    const char* text = std::getenv(name);
    // An empty variable counts as unset.
    if (!text || !*text) return false;
    char* end = nullptr;
    long long read = std::strtoll(text, &end, 10);
    // The whole text must be a number: "5s" is refused, and `value` stays untouched.
    if (*end != '\0' || read < low || read > high) return false;
    value = read;
    return true;
}

}  // namespace

time_t Now()
{
    ClockFunction clock = testClock;
    // The offset also applies on top of a clock set by SetClock.
    return (clock ? clock() : std::time(nullptr)) + clockOffset;
}

struct tm LocalTime(time_t t)
{
    struct tm local {};
    localtime_r(&t, &local);
    return local;
}

void SleepOneSecond() { std::this_thread::sleep_for(std::chrono::milliseconds(secondMs.load())); }

time_t ScanTimeLimit() { return scanTimeLimit; }

void ReadTimingTestHooks()
{
    long long value;
    if (HookValue("MDXZAF_TEST_CLOCK_OFFSET", -(1LL << 40), 1LL << 40, value)) clockOffset = static_cast<time_t>(value);
    if (HookValue("MDXZAF_TEST_SECOND_MS", 1, 1000, value)) secondMs = static_cast<long>(value);
    // The hook can only shorten the limit, down to 0.
    if (HookValue("MDXZAF_TEST_SCAN_TIMEOUT", 0, MaxScanningTime, value)) scanTimeLimit = static_cast<time_t>(value);
}

void SetClock(ClockFunction clock) { testClock = clock; }

}  // namespace mdxzaf
