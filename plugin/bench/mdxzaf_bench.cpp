// Messages per second through the helper protocol, for 1 to N scanning threads, beside the floor
// of reading the same files and computing their MD5 (what any filter must at least do with a
// message).
//
//   mdxzaf_bench CORPUS_FOLDER MAX_THREADS
//
// Each corpus file is queued once with an envelope. A run starts MDXZAF on the real SDK with the
// stand-in scanning engine (the sample messages' rules), writes every FILE request at once and
// waits for every reply; start-up and shut-down are not timed. The time is the plugin's, the
// SDK's and the engine's check: the request read (one byte per read call, as the protocol asks),
// the existence test, the hand-over to a scanning thread, the file read, the SDK's message and
// scan, the stand-in engine's rules over the text, the reply built and written with a flush, and
// the harness reading the replies.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "mail_server_harness.h"
#include "zafsdk/source/md5.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace mdxzaf_harness;

namespace {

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

double ThroughPlugin(const WorkFolder& work, const std::vector<std::string>& files, int threads)
{
    work.WriteConfig(StandinEngineConfig("MaxScanningThreads = " + std::to_string(threads) + ";\n"));
    PluginOptions options = work.Options(MDXZAF_PROGRAM);
    if (!UseStandinEngine(options, work.File("servers"), ReadRules(MDXZAF_ENGINE_RULES)))
        throw std::runtime_error("cannot write the stand-in update servers' folder");
    PluginRun run(options);
    run.Send("ready INTF 3");
    run.WaitForReply("ready");
    std::string requests;
    for (size_t i = 0; i < files.size(); ++i) requests += "b" + std::to_string(i) + " FILE " + files[i] + "\n";
    auto start = Clock::now();
    run.SendRaw(requests);
    // Counts the replies as they come, looking at each line once.
    size_t seen = 0, replies = 0;
    const bool answered = run.WaitForLines([&](const std::vector<std::string>& lines) {
        for (; seen < lines.size(); ++seen) replies += lines[seen].size() > 1 && lines[seen][0] == 'b';
        return replies == files.size();
    });
    double seconds = Seconds(Clock::now() - start);
    if (!answered) {
        for (const std::string& line : run.Lines())
            if (line.compare(0, 2, "* ") == 0) std::cerr << line << "\n";
        throw std::runtime_error("MDXZAF answered " + std::to_string(replies) + " of " + std::to_string(files.size()) +
                                 " requests");
    }
    run.Send("q QUIT");
    run.Wait();
    return seconds;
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
    const double floor = ReadAndDigest(files, bytes);
    std::printf("%zu messages, %.1f MiB\n", files.size(), bytes / 1048576.0);
    std::printf("read+MD5 floor, 1 thread: %9.0f msg/s  %7.2f us/msg\n", files.size() / floor,
                1e6 * floor / files.size());
    try {
        for (int threads = 1; threads <= maxThreads; ++threads) {
            double seconds = ThroughPlugin(work, files, threads);
            std::printf("MDXZAF, %3d thread(s):   %9.0f msg/s  %7.2f us/msg  %5.2f x floor\n", threads,
                        files.size() / seconds, 1e6 * seconds / files.size(), seconds / floor);
        }
    } catch (const std::exception& error) {
        std::cerr << "mdxzaf_bench: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
