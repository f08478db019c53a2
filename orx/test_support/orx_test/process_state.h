// What /proc tells about the test process: its threads, open files and mapped files. Tests use
// it to see that an operation started or left behind no thread and opened no file.
#pragma once

#include <set>
#include <string>

namespace orx_test {

// Ids of the process's threads (/proc/self/task).
std::set<int> ThreadIds();

// The calling thread's id as /proc names it.
int CurrentThreadId();

// Spins (yielding) until thread `tid` sleeps, or gives up after many rounds. A test uses it to
// make it very likely that a thread has reached a blocking call before it goes on; a correct
// test never depends on it for its verdict.
void WaitUntilSleeping(int tid);

// Spins (yielding) until the process has no thread outside `threads`: a detached thread has
// then run to its end.
void WaitUntilOnlyThreads(const std::set<int>& threads);

// False when the leak checker (in sanitizer builds) finds memory that nothing points to any
// more; it reports the blocks. Always true in builds without it.
bool NoLeaksSoFar();

// Numbers of the open file descriptors (/proc/self/fd).
std::set<int> OpenDescriptors();

// Paths of the files mapped into the process (/proc/self/maps).
std::set<std::string> MappedFiles();

}  // namespace orx_test
