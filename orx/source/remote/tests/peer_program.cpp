/*
 * Runs the test server as a child process and talks to it over two pipes, a line at a time. Start
 * spawns it and waits for its ready line; after that a query writes one command and takes the next
 * output line as the answer, so two calls on one object must not overlap. Thread and processor
 * figures are read from /proc and need no answer from the child. Finish closes the input, which
 * tells the child to stop, then takes its last line and exit code and sets pid_ back to -1, so a
 * second call does nothing.
 */
#include "peer_program.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "orx_test/gate.h"
#include "orx_test/program.h"
#include "test_paths.h"

namespace remote_test {

bool PeerProgram::Start(const std::vector<std::string>& arguments)
{
    int input[2];
    int output[2];
    // O_CLOEXEC keeps the child from inheriting the parent's ends. If it held input[1] itself,
    // closing to_ in Finish would never give it an end of input. The copies made by dup2 at 0 and
    // 1 do not carry the flag.
    if (pipe2(input, O_CLOEXEC) != 0)
        return false;
    if (pipe2(output, O_CLOEXEC) != 0) {
        close(input[0]);
        close(input[1]);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], 0);
    posix_spawn_file_actions_adddup2(&actions, output[1], 1);
    orx_test::ProgramOptions options;
    options.arguments = arguments;
    try {
        pid_ = orx_test::SpawnProgram(
            orx_test::MakeProgramCommand(test_paths::kTestServer, options), &actions);
    } catch (const std::exception& error) {
        ADD_FAILURE() << error.what();
    }
    posix_spawn_file_actions_destroy(&actions);
    // With output[1] still open here, the death of the child would not show as an end of output,
    // and ReadLine would sit out its whole wait.
    close(input[0]);
    close(output[1]);
    to_ = input[1];
    from_ = output[0];
    if (pid_ < 0)
        return false;
    // A child that exits early or stays silent gives "", so word stays empty and Start answers
    // false; pid_ remains set for Finish to reap it.
    std::istringstream ready(ReadLine());
    std::string word;
    ready >> word >> port_;
    return word == "ready";
}

std::string PeerProgram::Report() { return Ask("report"); }

std::string PeerProgram::ReportUntil(const std::string& expected)
{
    const auto deadline = std::chrono::steady_clock::now() + orx_test::kGenerousWait;
    std::string report = Report();
    while (report != expected && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        report = Report();
    }
    return report;
}

int PeerProgram::Objects()
{
    std::istringstream answer(Ask("objects"));
    std::string word;
    int count = -1;
    answer >> word >> count;
    return word == "objects" ? count : -1;
}

int PeerProgram::ObjectsUntil(int expected)
{
    int objects = Objects();
    // The lambda keeps each sample, so the caller gets the last count seen even when the wait runs
    // out.
    orx_test::PollUntil([&] { return (objects = Objects()) == expected; });
    return objects;
}

int PeerProgram::Threads() const
{
    DIR* folder = opendir(("/proc/" + std::to_string(pid_) + "/task").c_str());
    if (!folder)
        return -1;
    int count = 0;
    while (const dirent* entry = readdir(folder)) {
        if (entry->d_name[0] != '.')
            ++count;
    }
    closedir(folder);
    return count;
}

int PeerProgram::ThreadsUntil(int expected) const
{
    int threads = Threads();
    orx_test::PollUntil([&] { return (threads = Threads()) == expected; });
    return threads;
}

long PeerProgram::CpuMilliseconds() const
{
    std::ifstream file("/proc/" + std::to_string(pid_) + "/stat");
    const std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The fields after the command's name, which ends with the last ')': utime and stime are
    // the 14th and 15th fields of the line, the 12th and 13th after the state.
    const std::size_t name_end = stat.rfind(')');
    if (name_end == std::string::npos)
        return -1;
    std::istringstream fields(stat.substr(name_end + 1));
    std::string skipped;
    // Skips fields 3 (the state) to 13, which leaves utime next.
    for (int i = 0; i < 11; ++i)
        fields >> skipped;
    long user = 0;
    long system = 0;
    if (!(fields >> user >> system))
        return -1;
    // Clock ticks to milliseconds: at 100 ticks a second, 7 ticks give 7 * 1000 / 100 = 70.
    return (user + system) * 1000 / sysconf(_SC_CLK_TCK);
}

std::string PeerProgram::Finish(int* status)
{
    if (pid_ < 0)
        return "";
    close(to_);
    const std::string last = ReadLine();
    // A peer that hangs is ended: the test never waits longer than the generous wait.
    if (last.empty())
        kill(pid_, SIGKILL);
    const int code = orx_test::WaitForProgram(pid_);
    close(from_);
    pid_ = -1;
    if (status)
        *status = code;
    return last;
}

std::string PeerProgram::Ask(const std::string& command)
{
    const std::string line = command + "\n";
    if (write(to_, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
        return "no input";
    return ReadLine();
}

std::string PeerProgram::ReadLine()
{
    // One deadline covers the whole line, however many chunks it comes in.
    const auto deadline = std::chrono::steady_clock::now() + orx_test::kGenerousWait;
    for (;;) {
        const std::size_t end = buffered_.find('\n');
        if (end != std::string::npos) {
            std::string line = buffered_.substr(0, end);
            // A chunk may hold more than one line; the rest stays for the next call.
            buffered_.erase(0, end + 1);
            return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd readable{from_, POLLIN, 0};
        if (left.count() <= 0 || poll(&readable, 1, static_cast<int>(left.count())) <= 0)
            return "";
        char chunk[256];
        const ssize_t got = read(from_, chunk, sizeof(chunk));
        if (got <= 0)
            return "";
        buffered_.append(chunk, static_cast<std::size_t>(got));
    }
}

std::string PeerCounts(int live, int opened, int closed)
{
    return "live " + std::to_string(live) + " opened " + std::to_string(opened) + " closed " +
           std::to_string(closed);
}

}  // namespace remote_test
