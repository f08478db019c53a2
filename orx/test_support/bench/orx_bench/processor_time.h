// The processor time of threads, which other work on a shared machine does not inflate the way
// it inflates the wall clock: a figure split by it holds at any number of threads.
#pragma once

#include <sys/types.h>

namespace orx_bench {

// Seconds the calling thread has run on a processor, in user and system mode.
double ThreadProcessorSeconds();
// Seconds every thread of this process has run on a processor.
double ProcessProcessorSeconds();

// The processor seconds that one reading of a thread's processor clock costs (a system call;
// on a virtual machine a dear one), measured now. Code that times each of many short calls
// with that clock, two readings around each, adds this much inside each timed call and as much
// outside it, whichever part of the reading the clock's own sample falls on.
double ThreadClockReadingSeconds();

// The processor seconds that one reading of the steady clock costs (through the vDSO, no system
// call where the clock source allows), measured now.
double SteadyClockReadingSeconds();

// What the scheduler counted for threads: seconds on a processor, seconds ready to run but
// waiting for one (the share of a loaded machine that they did not get), and the times they
// were put on a processor (each wake-up from a wait is one).
struct Schedule {
    double running = 0;
    double waiting = 0;
    double switches = 0;
};

Schedule operator-(const Schedule& after, const Schedule& before);
Schedule& operator+=(Schedule& sum, const Schedule& more);

// The calling thread's schedule.
Schedule OwnSchedule();

// A process's threads: its main thread (the one whose id is the process's) and all the others
// together. Threads that ended before a reading are missing from it.
struct ProcessSchedule {
    Schedule main;
    Schedule others;
};

ProcessSchedule operator-(const ProcessSchedule& after, const ProcessSchedule& before);

ProcessSchedule ScheduleOfProcess(pid_t pid);

}  // namespace orx_bench
