// Messages per second through the helper protocol, for 1 to N scanning threads, beside the floor
// of reading the same files and computing their MD5 (what any filter must at least do with a
// message), and where the time goes.
//
//   mdxzaf_bench CORPUS_FOLDER MAX_THREADS [FIRST_THREADS]
//
// Each corpus file is queued once with an envelope. A run starts MDXZAF on the real SDK with the
// stand-in scanning engine (the sample messages' rules), writes the FILE requests for every file,
// kRounds times over, at once and waits for every reply; start-up and shut-down are not timed.
// The time is the plugin's, the SDK's and the engine's check: the request read, the existence
// test, the hand-over to a scanning thread, the file read, the SDK's message and scan, the
// engine's check, the reply written, and the harness reading the replies (it looks for them
// every few milliseconds rather than being woken at each one). Every figure is the best of
// kRepeats measurements.
//
// Where it goes is read from every thread's time on a processor over the timed part
// (/proc/PID/task/TID/schedstat): the program's main thread (the request loop) per request, its
// other threads (the scanning threads, the controller and the SDK's) per message, and the
// harness (this process) per message; "busy" is the other threads' processor time over the
// wall time of the scanning threads, so that what falls short of 100% is time they waited.
// Beside the floor stands the least helper: what any program speaking this protocol must at
// least do per message, in processor time (see RunLeastHelper).
//
// The stand-in engine times its own checks inside the program (the engine's Check call: its
// copy of the message, its test markers, its rules), so the first run splits into the floor,
// the engine's check and the plugin's and SDK's own work. What the SDK asks of the engine
// around a check (the eight lists made, filled and released, the verdict and the URLs read
// back) counts as own work.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "standin_files.h"
#include "mail_server_harness.h"
#include "zafsdk/source/md5.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace mdxzaf_harness;

namespace {

// Each run goes over the corpus this many times, so that its timed part is long enough to measure.
constexpr int kRounds = 3;
// Every figure is the best of this many measurements: on a shared machine the others only add
// what other work took from this one.
constexpr int kRepeats = 3;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The FILE requests of a run: every file, kRounds times over, with tokens b0, b1, ...
std::string FileRequests(const std::vector<std::string>& files, size_t& count)
{
    std::string requests;
    count = 0;
    for (int round = 0; round < kRounds; ++round)
        for (const std::string& file : files) requests += "b" + std::to_string(count++) + " FILE " + file + "\n";
    return requests;
}

// The best of kRepeats measurements: the one whose `cost` is least.
template <class Measure, class Cost>
auto BestOf(Measure measure, Cost cost)
{
    auto best = measure();
    for (int repeat = 1; repeat < kRepeats; ++repeat) {
        auto next = measure();
        if (cost(next) < cost(best)) best = next;
    }
    return best;
}

double Itself(double seconds) { return seconds; }

// Reads every file and takes its MD5; returns the seconds it took.
double ReadAndDigest(const std::vector<std::string>& files, size_t& bytes)
{
    std::vector<char> buffer(1 << 20);
    bytes = 0;
    auto start = Clock::now();
    unsigned sink = 0;
    for (const std::string& path : files) {
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        zafsdk::Md5 digest;
        ssize_t got;
        while ((got = ::read(fd, buffer.data(), buffer.size())) > 0) {
            digest.Update(buffer.data(), static_cast<size_t>(got));
            bytes += static_cast<size_t>(got);
        }
        ::close(fd);
        sink ^= digest.Finish()[0];
    }
    auto seconds = Seconds(Clock::now() - start);
    volatile unsigned char kept = sink;  // keeps the digests from being optimised away
    (void)kept;
    return seconds;
}

// Seconds on a processor of a process's threads: its main thread (the one whose id is the
// process's) and all the others together.
struct ProcessorTime {
    double main = 0;
    double others = 0;
};

double ThreadSeconds(const std::string& statFile)
{
    std::ifstream file(statFile);
    unsigned long long nanoseconds = 0;
    file >> nanoseconds;
    return nanoseconds / 1e9;
}

ProcessorTime ProcessorTimeOf(pid_t pid)
{
    ProcessorTime time;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code ignored;
    for (const auto& task : fs::directory_iterator(tasks, ignored)) {
        const double seconds = ThreadSeconds(task.path().string() + "/schedstat");
        (task.path().filename() == std::to_string(pid) ? time.main : time.others) += seconds;
    }
    return time;
}

ProcessorTime Since(const ProcessorTime& before, const ProcessorTime& after)
{
    return {after.main - before.main, after.others - before.others};
}

// The least any helper speaking this protocol does per message, in a child process: the
// requests read in blocks; for each one the two marker files looked for and the queued file's
// existence tested; the item handed to a second thread through a locked queue; the file opened,
// sized, read and closed, the MD5 of the message past its envelope taken, and a reply line
// written. Nothing of an SDK or an engine. Its replies are read as MDXZAF's are. This says how
// much of MDXZAF's own work the protocol's system calls and hand-overs take on this machine.
[[noreturn]] void RunLeastHelper(int requests, int replies, const std::string& workFolder)
{
    const std::string updateMarker = workFolder + "update.sig", hupMarker = workFolder + "hup.sig";
    std::mutex mutex;
    std::condition_variable queued;
    std::deque<std::string> items;
    bool ended = false;
    std::thread scanner([&] {
        for (;;) {
            std::string item;
            {
                std::unique_lock<std::mutex> lock(mutex);
                queued.wait(lock, [&] { return ended || !items.empty(); });
                if (items.empty()) return;
                item = std::move(items.front());
                items.pop_front();
            }
            const size_t blank = item.find(' ');
            const int fd = ::open(item.c_str() + blank + 1, O_RDONLY | O_CLOEXEC);
            struct stat status {};
            if (fd < 0 || ::fstat(fd, &status) != 0) std::_Exit(1);
            std::unique_ptr<char[]> text(new char[static_cast<size_t>(status.st_size) + 1]);
            const ssize_t got = ::read(fd, text.get(), static_cast<size_t>(status.st_size));
            ::close(fd);
            const std::string_view message(text.get(), got > 0 ? static_cast<size_t>(got) : 0);
            const size_t body = message.find("\n\n");
            zafsdk::Md5 digest;
            const std::string_view past = message.substr(body == std::string_view::npos ? 0 : body + 2);
            digest.Update(past.data(), past.size());
            char reply[128];
            const int length = std::snprintf(reply, sizeof reply, "%s ADDHEADER \"X-Junk-Score: %3u []\"\n",
                                             item.substr(0, blank).c_str(), digest.Finish()[0] % 101u);
            if (::write(replies, reply, static_cast<size_t>(length)) != length) std::_Exit(1);
        }
    });
    static char input[64 * 1024];
    std::string line;
    for (ssize_t got; (got = ::read(requests, input, sizeof input)) > 0;) {
        for (const char* at = input; at < input + got; ++at) {
            if (*at != '\n') {
                line += *at;
                continue;
            }
            (void)::access(updateMarker.c_str(), F_OK);
            (void)::access(hupMarker.c_str(), F_OK);
            // "<token> FILE <path>": the item keeps the token and the path.
            const size_t blank = line.find(' '), path = line.find(' ', blank + 1) + 1;
            struct stat status {};
            if (::stat(line.c_str() + path, &status) != 0) std::_Exit(1);
            {
                std::lock_guard<std::mutex> lock(mutex);
                items.push_back(line.substr(0, blank + 1) + line.substr(path));
            }
            queued.notify_one();
            line.clear();
        }
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        ended = true;
    }
    queued.notify_one();
    scanner.join();
    std::_Exit(0);
}

// Processor seconds per message of the least helper over the corpus, kRounds times over.
double LeastHelper(const WorkFolder& work, const std::vector<std::string>& files)
{
    int toHelper[2], fromHelper[2];
    if (::pipe2(toHelper, O_CLOEXEC) != 0 || ::pipe2(fromHelper, O_CLOEXEC) != 0)
        throw std::runtime_error("no pipes for the least helper");
    const pid_t helper = ::fork();
    if (helper < 0) throw std::runtime_error("cannot start the least helper");
    if (helper == 0) {
        // The requests end when the last writing end closes.
        ::close(toHelper[1]);
        ::close(fromHelper[0]);
        RunLeastHelper(toHelper[0], fromHelper[1], work.File(""));
    }
    ::close(toHelper[0]);
    ::close(fromHelper[1]);
    size_t sent = 0;
    const std::string requests = FileRequests(files, sent);
    const ProcessorTime before = ProcessorTimeOf(helper);
    std::thread writer([&] {
        for (size_t done = 0; done < requests.size();) {
            const ssize_t written = ::write(toHelper[1], requests.data() + done, requests.size() - done);
            if (written <= 0) return;
            done += static_cast<size_t>(written);
        }
    });
    size_t replies = 0;
    char buffer[64 * 1024];
    for (ssize_t got; replies < sent && (got = ::read(fromHelper[0], buffer, sizeof buffer)) > 0;)
        replies += static_cast<size_t>(std::count(buffer, buffer + got, '\n'));
    const ProcessorTime after = ProcessorTimeOf(helper);
    writer.join();
    ::close(toHelper[1]);
    ::close(fromHelper[0]);
    int status = 0;
    ::waitpid(helper, &status, 0);
    if (replies != sent || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("the least helper answered " + std::to_string(replies) + " of " +
                                 std::to_string(sent) + " requests");
    const ProcessorTime used = Since(before, after);
    return (used.main + used.others) / static_cast<double>(sent);
}

struct RunFigures {
    double seconds = 0;
    ProcessorTime plugin;   // MDXZAF's threads
    double harness = 0;     // this process's threads
    double checks = 0;      // the engine's checks inside MDXZAF, as the stand-in timed them
};

// The seconds of the checks that the stand-in engine wrote into `path` (a line per copy of its
// library that checked messages).
double CheckSeconds(const std::string& path)
{
    std::ifstream file(path);
    double total = 0;
    unsigned long long checks = 0, nanoseconds = 0;
    while (file >> checks >> nanoseconds) total += nanoseconds / 1e9;
    return total;
}

RunFigures ThroughPlugin(const WorkFolder& work, const std::vector<std::string>& files, int threads)
{
    work.WriteConfig(StandinEngineConfig("MaxScanningThreads = " + std::to_string(threads) + ";\n"));
    PluginOptions options = work.Options(MDXZAF_PROGRAM);
    if (!UseStandinEngine(options, work.File("servers"), ReadRules(MDXZAF_ENGINE_RULES)))
        throw std::runtime_error("cannot write the stand-in update servers' folder");
    const std::string checkTimes = work.File("check-times");
    fs::remove(checkTimes);
    options.environment.emplace_back(zaf_standin::kCheckTimeFileVariable, checkTimes);
    PluginRun run(options);
    run.Send("ready INTF 3");
    run.WaitForReply("ready");
    size_t sent = 0;
    const std::string requests = FileRequests(files, sent);
    const ProcessorTime pluginBefore = ProcessorTimeOf(run.pid());
    const ProcessorTime harnessBefore = ProcessorTimeOf(::getpid());
    auto start = Clock::now();
    run.SendRaw(requests);
    // Counts the replies as they come, looking at each line once.
    size_t seen = 0, replies = 0;
    const bool answered = run.PollForLines(
        [&](const std::vector<std::string>& lines) {
            for (; seen < lines.size(); ++seen) replies += lines[seen].size() > 1 && lines[seen][0] == 'b';
            return replies == sent;
        },
        std::chrono::milliseconds(2));
    RunFigures figures;
    figures.seconds = Seconds(Clock::now() - start);
    figures.plugin = Since(pluginBefore, ProcessorTimeOf(run.pid()));
    const ProcessorTime harness = Since(harnessBefore, ProcessorTimeOf(::getpid()));
    figures.harness = harness.main + harness.others;
    if (!answered) {
        for (const std::string& line : run.Lines())
            if (line.compare(0, 2, "* ") == 0) std::cerr << line << "\n";
        throw std::runtime_error("MDXZAF answered " + std::to_string(replies) + " of " + std::to_string(sent) +
                                 " requests");
    }
    run.Send("q QUIT");
    run.Wait();
    figures.checks = CheckSeconds(checkTimes);
    return figures;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3 && argc != 4) {
        std::cerr << "usage: mdxzaf_bench CORPUS_FOLDER MAX_THREADS [FIRST_THREADS]\n";
        return 2;
    }
    const int maxThreads = std::atoi(argv[2]);
    const int firstThreads = argc == 4 ? std::max(1, std::atoi(argv[3])) : 1;
    WorkFolder work;
    fs::create_directory(work.File("queue"));
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(argv[1])) {
        if (!entry.is_regular_file() || entry.path().extension() != ".txt") continue;
        std::string path = work.File("queue/" + std::to_string(files.size()));
        WriteQueuedFile(path, {"P I=192.0.2.1 <sender@example.org>", "R <rcpt@example.net>", "S [192.0.2.1]"},
                        ReadFile(entry.path().string()));
        files.push_back(path);
    }
    if (files.empty()) {
        std::cerr << "no .txt messages under " << argv[1] << "\n";
        return 1;
    }
    size_t bytes = 0;
    ReadAndDigest(files, bytes);  // warms the page cache
    const double floor = BestOf([&] { return ReadAndDigest(files, bytes); }, Itself) / files.size();
    std::printf("%zu messages, %.1f MiB, each queued %d times a run\n", files.size(), bytes / 1048576.0, kRounds);
    std::printf("read+MD5 floor:       %9.0f %8.2f\n", 1 / floor, 1e6 * floor);
    try {
        const double least = BestOf([&] { return LeastHelper(work, files); }, Itself);
        std::printf("least helper:         %9s %8.2f %6.2f   (processor time: the protocol's system calls, a\n"
                    "                                           hand-over, read+MD5 and a reply; no SDK, no engine)\n",
                    "", 1e6 * least, least / floor);
        std::printf("%-21s %9s %8s %6s | %6s %10s %6s %7s %7s | %5s\n", "", "msg/s", "us/msg", "xfloor", "speed",
                    "proc us/msg", "main", "others", "harness", "busy");
        RunFigures first;
        const double messages = static_cast<double>(files.size()) * kRounds;
        for (int threads = firstThreads; threads <= maxThreads; ++threads) {
            const RunFigures run =
                BestOf([&] { return ThroughPlugin(work, files, threads); }, [](const RunFigures& r) { return r.seconds; });
            if (threads == firstThreads) first = run;
            const double perMessage = run.seconds / messages;
            std::printf("MDXZAF, %3d thread(s): %9.0f %8.2f %6.2f | %5.2fx %10s %6.2f %7.2f %7.2f | %4.0f%%\n", threads,
                        1 / perMessage, 1e6 * perMessage, perMessage / floor, first.seconds / run.seconds, "",
                        1e6 * run.plugin.main / messages, 1e6 * run.plugin.others / messages,
                        1e6 * run.harness / messages, 100 * run.plugin.others / (run.seconds * threads));
        }
        // The first run's processor time per message, split.
        const double scanning = first.plugin.others / messages, main = first.plugin.main / messages;
        const double check = first.checks / messages;
        const double own = scanning - check + main;
        std::printf("\nper message, %d thread(s) (processor us):\n"
                    "  read+MD5 floor                          %8.2f\n"
                    "  engine's check (timed by the stand-in)  %8.2f\n"
                    "  scanning threads                        %8.2f\n"
                    "  main thread (request loop), per request %8.2f\n"
                    "  plugin's and SDK's own work             %8.2f  = %.2f x floor\n"
                    "  of which the least helper's             %8.2f  = %.2f x floor\n"
                    "  harness                                 %8.2f\n",
                    firstThreads, 1e6 * floor, 1e6 * check, 1e6 * scanning, 1e6 * main, 1e6 * own, own / floor,
                    1e6 * least, least / floor, 1e6 * first.harness / messages);
    } catch (const std::exception& error) {
        std::cerr << "mdxzaf_bench: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
