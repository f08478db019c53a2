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
// wall time of the scanning threads, so that what falls short of 100% is time they waited, and
// "waited" the share of the time MDXZAF's threads were ready to run that they waited for a
// processor (the machine's other work). Beside the floor stands the least helper: what any
// program speaking this protocol must at least do per message, in processor time, once as fast
// as it can answer and once paced like MDXZAF (see RunLeastHelper). The floor is processor time
// too, and digests with libcrypto's MD5, which shares no code with the SDK's. "floor" beside
// each speed-up is the floor's own speed-up on as many threads at once: what the machine gives
// to work that shares nothing.
//
// Three configurations are measured, each at 1 to N threads: the example configuration with the
// checks off whose outside parts are stand-ins (cloud, anti-phishing, IP reputation, reputation
// filtering), the same with the cloud's URL check on (the scan hands the message's URLs to a task
// on the SDK's pool and waits for its answer), and the example configuration as it ships, every
// check at its default. The stand-ins count their own time inside the program: the engine the
// processor time of its checks on their threads (the engine's Check call: its copy of the
// message, its test markers, its rules), the cloud facade and the heuristic anti-phishing module
// the time of each of their calls on the steady clock (standins/own_time.h; the SDK's object
// cache and streams that they call are left out of it). So every run splits into the floor, the
// stand-ins' work and the plugin's and SDK's own work, at any number of threads: a thread's
// processor time does not grow while it waits for a processor or a lock. Two readings of a clock
// around each timed stretch cost one reading inside it and one outside; both are taken out, at
// the cost of a reading measured in the same run. What the SDK asks of the engine around a check
// (the eight lists made, filled and released, the verdict and the URLs read back) counts as own
// work. "cs/msg" is how often MDXZAF's threads were put on a processor per message: every wait
// of a thread that a hand-over ends (the request's hand-over to a scanning thread, the URL
// task's to a pool thread and its answer back) is one.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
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

#include "mail_server_harness.h"
#include "orx_bench/libcrypto_md5.h"
#include "orx_bench/machine_load.h"
#include "orx_bench/processor_time.h"
#include "plugin/source/marker_files.h"
#include "standin_files.h"
#include "standins/own_time.h"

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

// Reads every file whole and takes its MD5; returns the processor seconds it took.
double ReadAndDigest(const std::vector<std::string>& files, size_t& bytes)
{
    std::vector<char> buffer(1 << 20);
    bytes = 0;
    const double start = orx_bench::ThreadProcessorSeconds();
    unsigned sink = 0;
    for (const std::string& path : files) {
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        size_t size = 0;
        for (ssize_t got; (got = ::read(fd, buffer.data() + size, buffer.size() - size)) > 0;) {
            size += static_cast<size_t>(got);
            if (size == buffer.size()) buffer.resize(2 * size);
        }
        ::close(fd);
        bytes += size;
        sink ^= orx_bench::LibcryptoMd5(buffer.data(), size)[0];
    }
    const double seconds = orx_bench::ThreadProcessorSeconds() - start;
    volatile unsigned char kept = sink;  // keeps the digests from being optimised away
    (void)kept;
    return seconds;
}

// Waits until the run has answered all `sent` requests, counting the replies as they come and
// looking at each line once; false when the output ended or the generous wait passed first.
bool WaitForReplies(PluginRun& run, size_t sent, size_t& replies)
{
    size_t seen = 0;
    return run.PollForLines(
        [&](const std::vector<std::string>& lines) {
            for (; seen < lines.size(); ++seen) replies += lines[seen].size() > 1 && lines[seen][0] == 'b';
            return replies == sent;
        },
        std::chrono::milliseconds(2));
}

// Messages per wall second of the floor on `threads` threads at once, each over every file
// kRounds times: what this machine gives for work that shares nothing, against which the
// plugin's speed-ups are read.
double ParallelFloorRate(const std::vector<std::string>& files, int threads)
{
    const auto start = Clock::now();
    std::vector<std::thread> workers;
    for (int i = 0; i < threads; ++i)
        workers.emplace_back([&files] {
            size_t bytes = 0;
            for (int round = 0; round < kRounds; ++round) ReadAndDigest(files, bytes);
        });
    for (std::thread& worker : workers) worker.join();
    return static_cast<double>(files.size()) * kRounds * threads / Seconds(Clock::now() - start);
}

// The least any helper speaking this protocol does per message, as a program of its own (this one,
// started with kLeastHelperMode): the requests read in blocks; for each one the two marker files
// looked for (as MDXZAF does, through a watch of the folder) and the queued file's existence
// tested; the item handed to a second thread through a locked queue; the file opened, sized,
// read and closed, the MD5 of the message past its envelope taken, and a reply line written. Nothing of an SDK or an engine. It answers INTF as
// MDXZAF does, so that a run starts as MDXZAF's does, and it is started, fed and read by the
// same harness, so that both pay the same for the pipes and the wake-ups of their reader. This
// says how much of MDXZAF's own work the protocol's system calls and hand-overs take on this
// machine.
//
// What a reply's write costs depends on how long the reader slept: on a virtual machine a
// processor left idle a while halts, and waking the reader there costs the writer far more than
// waking it on one that is still polling. MDXZAF replies after the engine's check; so the least
// helper can also be paced like it: it busy-waits `pace` microseconds (wall time) before each
// reply, and the pace is taken out of its figure again (a wait that lost its processor spent
// less than that, so the figure left errs on the helper's side).
constexpr char kLeastHelperMode[] = "--least-helper";

int RunLeastHelper(const std::string& workFolder, double pace)
{
    mdxzaf::MarkerFiles markers(workFolder);
    std::mutex mutex;
    std::condition_variable queued;
    std::deque<std::string> items;
    bool ended = false;
    auto writeReply = [](const char* reply, size_t length) {
        if (::write(STDOUT_FILENO, reply, length) != static_cast<ssize_t>(length)) std::_Exit(1);
    };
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
            const std::string_view past = message.substr(body == std::string_view::npos ? 0 : body + 2);
            const unsigned score = orx_bench::LibcryptoMd5(past.data(), past.size())[0] % 101u;
            char reply[128];
            const int length = std::snprintf(reply, sizeof reply, "%s ADDHEADER \"X-Junk-Score: %3u []\"\n",
                                             item.substr(0, blank).c_str(), score);
            for (const auto until = Clock::now() + std::chrono::duration<double, std::micro>(pace); Clock::now() < until;) {
            }
            writeReply(reply, static_cast<size_t>(length));
        }
    });
    static char input[64 * 1024];
    std::string line;
    for (ssize_t got; (got = ::read(STDIN_FILENO, input, sizeof input)) > 0;) {
        for (const char* at = input; at < input + got; ++at) {
            if (*at != '\n') {
                line += *at;
                continue;
            }
            markers.Refresh();
            (void)markers.Exists(mdxzaf::Marker::kUpdate);
            (void)markers.Exists(mdxzaf::Marker::kReload);
            // "<token> FILE <path>": the item keeps the token and the path.
            const size_t blank = line.find(' '), path = line.find(' ', blank + 1) + 1;
            if (line.compare(blank + 1, 5, "INTF ") == 0) {
                const std::string reply = line.substr(0, blank) + " INTF 3 PROD=ZAFR\n";
                writeReply(reply.data(), reply.size());
                line.clear();
                continue;
            }
            if (::faccessat(AT_FDCWD, line.c_str() + path, F_OK, AT_EACCESS) != 0) std::_Exit(1);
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
    return 0;
}

// This program's own path, to start it again as the least helper.
std::string ThisProgram() { return fs::read_symlink("/proc/self/exe").string(); }

// Processor seconds per message of the least helper over the corpus, kRounds times over, paced
// by `pace` seconds before each reply, which are not counted.
double LeastHelper(const WorkFolder& work, const std::vector<std::string>& files, double pace)
{
    PluginOptions options = work.Options(ThisProgram());
    options.arguments = {kLeastHelperMode, work.File(""), std::to_string(1e6 * pace)};
    options.records = false;
    PluginRun run(options);
    run.Send("ready INTF 3");
    run.WaitForReply("ready");
    size_t sent = 0;
    const std::string requests = FileRequests(files, sent);
    const orx_bench::ProcessSchedule before = orx_bench::ScheduleOfProcess(run.pid());
    run.SendRaw(requests);
    size_t replies = 0;
    const bool answered = WaitForReplies(run, sent, replies);
    const orx_bench::ProcessSchedule used = orx_bench::ScheduleOfProcess(run.pid()) - before;
    run.CloseInput();
    const int status = run.Wait();
    if (!answered || status != 0)
        throw std::runtime_error("the least helper answered " + std::to_string(replies) + " of " +
                                 std::to_string(sent) + " requests");
    return (used.main.running + used.others.running) / static_cast<double>(sent) - pace;
}

// What a stand-in counted of its own time: timed stretches and their seconds (a line per copy of
// its library).
struct StandInTime {
    double stretches = 0;
    double seconds = 0;
};

StandInTime ReadStandInTime(const std::string& path)
{
    StandInTime time;
    std::ifstream file(path);
    unsigned long long stretches = 0, nanoseconds = 0;
    while (file >> stretches >> nanoseconds) {
        time.stretches += static_cast<double>(stretches);
        time.seconds += nanoseconds / 1e9;
    }
    return time;
}

struct RunFigures {
    double seconds = 0;
    orx_bench::ProcessSchedule plugin;  // MDXZAF's threads
    double harness = 0;                 // this process's threads, on a processor
    StandInTime engine;                 // the engine's checks (processor time), one stretch each
    StandInTime cloud;                  // the cloud facade's requests (steady clock)
    StandInTime heuristic;              // the heuristic anti-phishing module's calls (steady clock)
    orx_bench::MachineLoad machineStart, machineEnd;
};

// The configurations measured: the example configuration with the checks whose outside parts
// are stand-ins switched off, the cloud's URL check alone of them on, and the example as it
// ships, every check at its default. The stand-ins (scanning engine, cloud facade, heuristic
// anti-phishing module) count their own time, which is taken out, so that what is left is the
// plugin's and the SDK's own work.
struct Configuration {
    const char* name;
    const char* settings;
};
const Configuration kConfigurations[] = {
    {"checks off", "UseCloud = No;\nUseAntiPhishing = No;\nUseIPReputation = No;\nUseReputationFiltering = No;\n"},
    {"cloud only", "UseAntiPhishing = No;\nUseIPReputation = No;\nUseReputationFiltering = No;\n"},
    {"example", ""},
};

RunFigures ThroughPlugin(const WorkFolder& work, const std::vector<std::string>& files, const Configuration& configuration,
                         int threads)
{
    work.WriteConfig(ExampleConfig(std::string(configuration.settings) + "MaxScanningThreads = " +
                                   std::to_string(threads) + ";\n"));
    PluginOptions options = work.Options(MDXZAF_PROGRAM);
    if (!UseStandinEngine(options, work.File("servers"), ReadRules(MDXZAF_ENGINE_RULES)))
        throw std::runtime_error("cannot write the stand-in update servers' folder");
    const std::string checkTimes = work.File("check-times"), cloudTimes = work.File("cloud-times"),
                      heuristicTimes = work.File("heuristic-times");
    for (const std::string& file : {checkTimes, cloudTimes, heuristicTimes}) fs::remove(file);
    options.environment.emplace_back(zaf_standin::kCheckTimeFileVariable, checkTimes);
    options.environment.emplace_back(standins::kHvnFacadeTimeFileVariable, cloudTimes);
    options.environment.emplace_back(standins::kHeurapTimeFileVariable, heuristicTimes);
    PluginRun run(options);
    run.Send("ready INTF 3");
    run.WaitForReply("ready");
    size_t sent = 0;
    const std::string requests = FileRequests(files, sent);
    RunFigures figures;
    figures.machineStart = orx_bench::MachineLoad::Now();
    const orx_bench::ProcessSchedule pluginBefore = orx_bench::ScheduleOfProcess(run.pid());
    const orx_bench::ProcessSchedule harnessBefore = orx_bench::ScheduleOfProcess(::getpid());
    auto start = Clock::now();
    run.SendRaw(requests);
    size_t replies = 0;
    const bool answered = WaitForReplies(run, sent, replies);
    figures.seconds = Seconds(Clock::now() - start);
    figures.plugin = orx_bench::ScheduleOfProcess(run.pid()) - pluginBefore;
    const orx_bench::ProcessSchedule harness = orx_bench::ScheduleOfProcess(::getpid()) - harnessBefore;
    figures.harness = harness.main.running + harness.others.running;
    figures.machineEnd = orx_bench::MachineLoad::Now();
    if (!answered) {
        for (const std::string& line : run.Lines())
            if (line.compare(0, 2, "* ") == 0) std::cerr << line << "\n";
        throw std::runtime_error("MDXZAF answered " + std::to_string(replies) + " of " + std::to_string(sent) +
                                 " requests");
    }
    run.Send("q QUIT");
    run.Wait();
    figures.engine = ReadStandInTime(checkTimes);
    figures.cloud = ReadStandInTime(cloudTimes);
    figures.heuristic = ReadStandInTime(heuristicTimes);
    return figures;
}

// The cost of one reading of each clock the stand-ins time themselves with, measured now, as the
// threads pay it.
struct ClockReadings {
    double thread = orx_bench::ThreadClockReadingSeconds();
    double steady = orx_bench::SteadyClockReadingSeconds();
};

// One run's processor time per message, split.
struct Split {
    double main = 0;       // the request loop, per request
    double scanning = 0;   // the other threads
    double check = 0;      // the engine's checks, less the clock readings around them
    double standIns = 0;   // the cloud facade's and the heuristic module's own time, likewise
    double own = 0;        // the plugin's and the SDK's own work
    double switches = 0;   // MDXZAF's threads put on a processor
};

Split SplitOf(const RunFigures& run, double messages, const ClockReadings& clocks)
{
    // Two readings around each stretch cost one reading inside it and one outside: both go.
    const auto trueSeconds = [](const StandInTime& time, double reading) {
        return time.seconds - time.stretches * reading;
    };
    const double readings = 2 * run.engine.stretches * clocks.thread +
                            2 * (run.cloud.stretches + run.heuristic.stretches) * clocks.steady;
    Split split;
    split.main = run.plugin.main.running / messages;
    split.scanning = run.plugin.others.running / messages;
    split.check = trueSeconds(run.engine, clocks.thread) / messages;
    split.standIns = (trueSeconds(run.cloud, clocks.steady) + trueSeconds(run.heuristic, clocks.steady)) / messages;
    split.own = split.main + split.scanning - split.check - split.standIns - readings / messages;
    split.switches = (run.plugin.main.switches + run.plugin.others.switches) / messages;
    return split;
}

double WaitedPercent(const orx_bench::ProcessSchedule& schedule)
{
    const double waiting = schedule.main.waiting + schedule.others.waiting;
    const double wanted = waiting + schedule.main.running + schedule.others.running;
    return wanted > 0 ? 100 * waiting / wanted : 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::string(argv[1]) == kLeastHelperMode) return RunLeastHelper(argv[2], std::atof(argv[3]));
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
    const orx_bench::MachineLoad machineStart = orx_bench::MachineLoad::Now();
    size_t bytes = 0;
    ReadAndDigest(files, bytes);  // warms the page cache
    const double floor = BestOf([&] { return ReadAndDigest(files, bytes); }, Itself) / files.size();
    std::printf("%zu messages, %.1f MiB, each queued %d times a run; processor time throughout, wall time only\n"
                "for msg/s, us/msg and speed\n",
                files.size(), bytes / 1048576.0, kRounds);
    std::printf("read+MD5 floor (libcrypto): %8.2f us/msg\n", 1e6 * floor);
    try {
        const double least = BestOf([&] { return LeastHelper(work, files, 0); }, Itself);
        std::printf("least helper:               %8.2f us/msg = %.2f x floor  (the protocol's system calls, a\n"
                    "                                                        hand-over, read+MD5 and a reply;\n"
                    "                                                        no SDK, no engine)\n",
                    1e6 * least, least / floor);
        const double messages = static_cast<double>(files.size()) * kRounds;
        auto measure = [&](const Configuration& configuration, int threads) {
            return BestOf([&] { return ThroughPlugin(work, files, configuration, threads); },
                          [](const RunFigures& r) { return r.seconds; });
        };
        // The engine's check time is measured by the first run, which paces the second least helper.
        const RunFigures first = measure(kConfigurations[0], firstThreads);
        const double firstCheck = SplitOf(first, messages, ClockReadings()).check;
        const double paced = BestOf([&] { return LeastHelper(work, files, firstCheck); }, Itself);
        std::printf("least helper, paced:        %8.2f us/msg = %.2f x floor  (the same, busy for MDXZAF's check\n"
                    "                                                        time, %.2f us, before each reply,\n"
                    "                                                        which is then taken out)\n",
                    1e6 * paced, paced / floor, 1e6 * firstCheck);
        auto floorRate = [&](int threads) {
            return BestOf([&] { return ParallelFloorRate(files, threads); }, [](double rate) { return -rate; });
        };
        const double firstFloorRate = floorRate(firstThreads);
        std::vector<double> floorSpeeds;
        for (int threads = firstThreads; threads <= maxThreads; ++threads)
            floorSpeeds.push_back(threads == firstThreads ? 1 : floorRate(threads) / firstFloorRate);
        for (const Configuration& configuration : kConfigurations) {
            std::printf("\n%-21s %8s %8s %6s %6s | %8s %8s %8s %8s %8s %6s %6s %6s | %6s | %5s %6s %6s\n",
                        configuration.name, "msg/s", "us/msg", "speed", "floor", "main us", "scan us", "check us",
                        "stand us", "own us", "xfloor", "xleast", "xpaced", "cs/msg", "busy", "waited", "steal");
            const bool isFirst = &configuration == &kConfigurations[0];
            const RunFigures one = isFirst ? first : measure(configuration, firstThreads);
            for (int threads = firstThreads; threads <= maxThreads; ++threads) {
                const RunFigures run = threads == firstThreads ? one : measure(configuration, threads);
                const double perMessage = run.seconds / messages;
                // Measured now, as the stand-ins' threads pay them.
                const Split split = SplitOf(run, messages, ClockReadings());
                std::printf("MDXZAF, %3d thread(s): %8.0f %8.2f %5.2fx %5.2fx | %8.2f %8.2f %8.2f %8.2f %8.2f %6.2f "
                            "%6.2f %6.2f | %6.2f | %4.0f%% %5.1f%% %5.1f%%\n",
                            threads, 1 / perMessage, 1e6 * perMessage, one.seconds / run.seconds,
                            floorSpeeds[static_cast<size_t>(threads - firstThreads)], 1e6 * split.main,
                            1e6 * split.scanning, 1e6 * split.check, 1e6 * split.standIns, 1e6 * split.own,
                            split.own / floor, split.own / least, split.own / paced, split.switches,
                            100 * run.plugin.others.running / (run.seconds * threads), WaitedPercent(run.plugin),
                            run.machineEnd.StealPercentSince(run.machineStart));
            }
        }
        std::printf("\nharness (this process), first run: %.2f us/msg\n", 1e6 * first.harness / messages);
    } catch (const std::exception& error) {
        std::cerr << "mdxzaf_bench: " << error.what() << "\n";
        return 1;
    }
    std::printf("machine while it ran: %s\n", orx_bench::MachineLoad::Now().DescribeSince(machineStart).c_str());
    return 0;
}
