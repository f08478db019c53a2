// The plugin's clock and pauses. Tests can move the clock, shorten the one-second pauses and the
// scan time-out through environment variables read once at start; without them the program
// runs on the system clock with its shipped constants.
//
//   MDXZAF_TEST_CLOCK_OFFSET   seconds added to the wall clock (to reach a local midnight)
//   MDXZAF_TEST_SECOND_MS      milliseconds that a one-second pause lasts
//   MDXZAF_TEST_SCAN_TIMEOUT   seconds after which a scan counts as timed out
#pragma once

#include <ctime>

namespace mdxzaf {

// A scan that runs longer than this is answered and abandoned by the controller.
constexpr time_t MaxScanningTime = 1200;

// Wall-clock seconds since 1970.
time_t Now();
// The local calendar time of `t`.
struct tm LocalTime(time_t t);
// Sleeps one second (shorter under the test hook).
void SleepOneSecond();
// MaxScanningTime, or the test hook's time-out.
time_t ScanTimeLimit();

// Reads the environment's test hooks.
void ReadTimingTestHooks();

// For tests inside the program's process: a clock in place of the system's (none restores it).
using ClockFunction = time_t (*)();
void SetClock(ClockFunction clock);

}  // namespace mdxzaf
