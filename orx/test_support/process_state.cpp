/*
 * Reads the state of the running process, mostly from /proc: its threads, open descriptors and
 * mapped files. The two waits repeat such readings and yield the processor in between; one gives
 * up after a fixed number of rounds, the other lasts until its condition holds.
 */
#include "orx_test/process_state.h"

#include <dirent.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "orx/address_sanitizer.h"

#if defined(ORX_ADDRESS_SANITIZER)
#include <sanitizer/lsan_interface.h>
#endif

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace orx_test {
namespace {

std::set<int> NumericEntries(const char* directory)
{
    std::set<int> numbers;
    DIR* dir = opendir(directory);
    if (!dir)
        return numbers;
    // Reading the directory takes a descriptor, which /proc/self/fd lists as well; it is left out
    // because it is closed again below.
    const int own_descriptor = dirfd(dir);
    while (const dirent* entry = readdir(dir)) {
        char* end = nullptr;
        const long number = std::strtol(entry->d_name, &end, 10);
        if (end != entry->d_name && *end == 0 && number != own_descriptor)
            numbers.insert(static_cast<int>(number));
    }
    closedir(dir);
    return numbers;
}

// The state letter of /proc/self/task/<tid>/stat: the field after the parenthesised name.
char ThreadState(int tid)
{
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The name may itself hold parentheses, so the last one counts: in "12 (a) b) S 1" the letter
    // two places after it is S.
    const auto name_end = text.rfind(')');
    if (name_end == std::string::npos || name_end + 2 >= text.size())
        return '?';
    return text[name_end + 2];
}

constexpr int kSpinRounds = 1000000;

}  // namespace

std::set<int> ThreadIds() { return NumericEntries("/proc/self/task"); }

int CurrentThreadId() { return static_cast<int>(syscall(SYS_gettid)); }

void WaitUntilSleeping(int tid)
{
    for (int round = 0; round < kSpinRounds && ThreadState(tid) != 'S'; ++round)
        sched_yield();
}

void WaitUntilOnlyThreads(const std::set<int>& threads)
{
    for (;;) {
        // Only threads outside the set hold up the wait; one in the set may be gone already.
        bool extra = false;
        for (const int tid : ThreadIds())
            extra = extra || threads.count(tid) == 0;
        if (!extra)
            return;
        sched_yield();
    }
}

bool NoLeaksSoFar()
{
#if defined(ORX_ADDRESS_SANITIZER)
    return __lsan_do_recoverable_leak_check() == 0;
#else
    return true;
#endif
}

std::set<int> OpenDescriptors() { return NumericEntries("/proc/self/fd"); }

std::set<std::string> MappedFiles()
{
    std::set<std::string> files;
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        // Mappings without a file, such as [heap], have no '/', and the set merges the several
        // mappings of one file.
        const auto path = line.find('/');
        if (path != std::string::npos)
            files.insert(line.substr(path));
    }
    return files;
}

}  // namespace orx_test
