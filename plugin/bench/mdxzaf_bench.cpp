// Messages per second through the helper protocol, for 1 to N scanning threads, beside the floor
// of reading the same files and computing their MD5 (what any filter must at least do with a
// message), and where the time goes.
//
//   mdxzaf_bench CORPUS_FOLDER MAX_THREADS
//
// Each corpus file is queued once with an envelope. A run starts MDXZAF on the real SDK with the
// stand-in scanning engine (the sample messages' rules), writes the FILE requests for every file,
// kRounds times over, at once and waits for every reply; start-up and shut-down are not timed.
// The time is the plugin's, the SDK's and the engine's check: the request read, the existence
// test, the hand-over to a scanning thread, the file read, the SDK's message and scan, the
// stand-in engine's rules over the text, the reply written, and the harness reading the replies.
//
// Where it goes is read from every thread's time on a processor over the timed part
// (/proc/PID/task/TID/schedstat): the program's main thread (the request loop) per request, its
// other threads (the scanning threads, the controller and the SDK's) per message, and the
// harness (this process) per message; "busy" is the other threads' processor time over the
// wall time of the scanning threads, so that what falls short of 100% is time they waited.
// Beside it, this process times the stand-in engine's check: its rules (parsed once, as the
// engine keeps them) over each message, on a copy just made as the engine makes its own, so
// that the text is in the cache as it is in the plugin. The one-thread run so splits into the
// floor, the engine's check and the plugin's and SDK's own work. The rest of what the stand-in
// does in a check cannot be told apart from the outside and so counts as own work: its copy of
// the message, its list objects (eight created, filled and released per check, and read back
// into its list items), the look-up of its test-marker headers, the status of its database file
// taken at each check to follow changes, the envelope's address text, and the verdict's and
// URLs' copies handed back.
#include <dirent.h>
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "classifier.h"
#include "mail_server_harness.h"
#include "zafsdk/source/md5.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace mdxzaf_harness;

namespace {

// Each run goes over the corpus this many times, so that its timed part is long enough to measure.
constexpr int kRounds = 3;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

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

// Seconds per message of the stand-in engine's check, over the messages (without their envelopes).
double EngineCheck(const std::vector<std::string>& files, const std::vector<std::string>& rules)
{
    std::string database = "standin-db 1\n";
    for (const std::string& rule : rules) database += rule + "\n";
    std::vector<std::string> messages;
    for (const std::string& path : files) {
        std::string text = ReadFile(path);
        const size_t end = text.find("\n\n");
        messages.push_back(end == std::string::npos ? text : text.substr(end + 2));
    }
    // The engine reads its rules once and again only when its database file changes.
    zaf_standin::RuleSet ruleSet;
    if (!zaf_standin::ParseDatabase(database, ruleSet)) throw std::runtime_error("the engine rules do not parse");
    unsigned sink = 0;
    Clock::duration spent{};
    for (const std::string& message : messages) {
        // The engine classifies its own copy of a message that the plugin has just read, so the
        // copy (untimed) also brings the text into the cache as it is there.
        const zaf_standin::MessageFacts facts{message, "192.0.2.1", "", "", "sender@example.org"};
        const auto start = Clock::now();
        sink ^= zaf_standin::Classify(ruleSet, zaf_standin::ListItems(), facts).rating;
        spent += Clock::now() - start;
    }
    const double seconds = Seconds(spent);
    volatile unsigned kept = sink;
    (void)kept;
    return seconds / messages.size();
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

struct RunFigures {
    double seconds = 0;
    ProcessorTime plugin;   // MDXZAF's threads
    double harness = 0;     // this process's threads
};

RunFigures ThroughPlugin(const WorkFolder& work, const std::vector<std::string>& files, int threads)
{
    work.WriteConfig(StandinEngineConfig("MaxScanningThreads = " + std::to_string(threads) + ";\n"));
    PluginOptions options = work.Options(MDXZAF_PROGRAM);
    if (!UseStandinEngine(options, work.File("servers"), ReadRules(MDXZAF_ENGINE_RULES)))
        throw std::runtime_error("cannot write the stand-in update servers' folder");
    PluginRun run(options);
    run.Send("ready INTF 3");
    run.WaitForReply("ready");
    std::string requests;
    size_t sent = 0;
    for (int round = 0; round < kRounds; ++round)
        for (const std::string& file : files) requests += "b" + std::to_string(sent++) + " FILE " + file + "\n";
    const ProcessorTime pluginBefore = ProcessorTimeOf(run.pid());
    const ProcessorTime harnessBefore = ProcessorTimeOf(::getpid());
    auto start = Clock::now();
    run.SendRaw(requests);
    // Counts the replies as they come, looking at each line once.
    size_t seen = 0, replies = 0;
    const bool answered = run.WaitForLines([&](const std::vector<std::string>& lines) {
        for (; seen < lines.size(); ++seen) replies += lines[seen].size() > 1 && lines[seen][0] == 'b';
        return replies == sent;
    });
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
    return figures;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::cerr << "usage: mdxzaf_bench CORPUS_FOLDER MAX_THREADS\n";
        return 2;
    }
    const int maxThreads = std::atoi(argv[2]);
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
    const double floor = ReadAndDigest(files, bytes) / files.size();
    std::printf("%zu messages, %.1f MiB, each queued %d times a run\n", files.size(), bytes / 1048576.0, kRounds);
    std::printf("read+MD5 floor:       %9.0f %8.2f\n", 1 / floor, 1e6 * floor);
    std::printf("%-21s %9s %8s %6s | %6s %10s %6s %7s %7s | %5s\n", "", "msg/s", "us/msg", "xfloor", "speed",
                "proc us/msg", "main", "others", "harness", "busy");
    try {
        const double check = EngineCheck(files, ReadRules(MDXZAF_ENGINE_RULES));
        RunFigures first;
        const double messages = static_cast<double>(files.size()) * kRounds;
        for (int threads = 1; threads <= maxThreads; ++threads) {
            const RunFigures run = ThroughPlugin(work, files, threads);
            if (threads == 1) first = run;
            const double perMessage = run.seconds / messages;
            std::printf("MDXZAF, %3d thread(s): %9.0f %8.2f %6.2f | %5.2fx %10s %6.2f %7.2f %7.2f | %4.0f%%\n", threads,
                        1 / perMessage, 1e6 * perMessage, perMessage / floor, first.seconds / run.seconds, "",
                        1e6 * run.plugin.main / messages, 1e6 * run.plugin.others / messages,
                        1e6 * run.harness / messages, 100 * run.plugin.others / (run.seconds * threads));
        }
        // The one-thread run's processor time per message, split.
        const double scanning = first.plugin.others / messages, main = first.plugin.main / messages;
        const double own = scanning - check + main;
        std::printf("\nper message, 1 thread (processor us):\n"
                    "  read+MD5 floor                          %8.2f\n"
                    "  engine's check (stand-in rules)        %8.2f\n"
                    "  scanning threads                        %8.2f\n"
                    "  main thread (request loop), per request %8.2f\n"
                    "  plugin's and SDK's own work             %8.2f  = %.2f x floor\n"
                    "  harness                                 %8.2f\n",
                    1e6 * floor, 1e6 * check, 1e6 * scanning, 1e6 * main, 1e6 * own, own / floor,
                    1e6 * first.harness / messages);
    } catch (const std::exception& error) {
        std::cerr << "mdxzaf_bench: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
