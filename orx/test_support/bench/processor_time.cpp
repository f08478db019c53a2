/*
 * Measures processor time from the POSIX clocks and from the scheduler's files under /proc, and
 * measures what reading the clocks costs. ScheduleOfProcess adds up one ReadSchedule per thread,
 * and two such readings are subtracted to get the figures of an interval.
 */
#include "orx_bench/processor_time.h"

#include <dirent.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

namespace orx_bench {
namespace {

// Keeps the readings of SteadyClockReadingSeconds from being optimised away.
volatile long long benchmark_sink = 0;

double ClockSeconds(clockid_t clock)
{
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// /proc/.../schedstat: nanoseconds on a processor, nanoseconds waiting on a run queue, slices.
Schedule ReadSchedule(const std::string& path)
{
    // Stays all zero when the file is missing or malformed, as when a thread has just ended.
    Schedule schedule;
    if (std::FILE* file = std::fopen(path.c_str(), "r")) {
        unsigned long long running = 0, waiting = 0, slices = 0;
        if (std::fscanf(file, "%llu %llu %llu", &running, &waiting, &slices) == 3) {
            // Nanoseconds become seconds: 1500000000 gives 1.5.
            schedule.running = static_cast<double>(running) / 1e9;
            schedule.waiting = static_cast<double>(waiting) / 1e9;
            schedule.switches = static_cast<double>(slices);
        }
        std::fclose(file);
    }
    return schedule;
}

}  // namespace

double ThreadProcessorSeconds() { return ClockSeconds(CLOCK_THREAD_CPUTIME_ID); }

double ProcessProcessorSeconds() { return ClockSeconds(CLOCK_PROCESS_CPUTIME_ID); }

double ThreadClockReadingSeconds()
{
    constexpr int kReadings = 1000;
    const double start = ThreadProcessorSeconds();
    // Starts at 1 because the closing reading below is the thousandth: 999 here plus that one lie
    // between the two samples.
    for (int i = 1; i < kReadings; ++i)
        ThreadProcessorSeconds();
    return (ThreadProcessorSeconds() - start) / kReadings;
}

double SteadyClockReadingSeconds()
{
    constexpr int kReadings = 100000;
    const double start = ThreadProcessorSeconds();
    // The volatile sum forces each reading to happen. Its own small cost is included, while the
    // closing thread clock reading is spread over 100000 rounds and hardly counts.
    for (int i = 0; i < kReadings; ++i)
        benchmark_sink = benchmark_sink + std::chrono::steady_clock::now().time_since_epoch().count();
    return (ThreadProcessorSeconds() - start) / kReadings;
}

Schedule operator-(const Schedule& after, const Schedule& before)
{
    return {after.running - before.running, after.waiting - before.waiting,
            after.switches - before.switches};
}

Schedule& operator+=(Schedule& sum, const Schedule& more)
{
    sum.running += more.running;
    sum.waiting += more.waiting;
    sum.switches += more.switches;
    return sum;
}

// The kernel resolves thread-self to whichever thread opens the file.
Schedule OwnSchedule() { return ReadSchedule("/proc/thread-self/schedstat"); }

ProcessSchedule operator-(const ProcessSchedule& after, const ProcessSchedule& before)
{
    return {after.main - before.main, after.others - before.others};
}

ProcessSchedule ScheduleOfProcess(pid_t pid)
{
    ProcessSchedule schedule;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* folder = opendir(tasks.c_str());
    // A process that is gone, or whose folder cannot be opened, yields zeros.
    if (!folder)
        return schedule;
    while (const dirent* entry = readdir(folder)) {
        // Skips "." and "..", which are not threads.
        if (entry->d_name[0] == '.')
            continue;
        // The folder names are thread ids: for process 500, entry 500 goes to `main`, and 501 and
        // 502 are summed in `others`.
        const Schedule thread = ReadSchedule(tasks + "/" + entry->d_name + "/schedstat");
        (std::atoll(entry->d_name) == pid ? schedule.main : schedule.others) += thread;
    }
    closedir(folder);
    return schedule;
}

}  // namespace orx_bench
