// The test server program as the tests start it: pipes to its standard input and from its
// standard output, its reports of the objects it has alive, and its threads and processor time
// as the system counts them. Every wait is bounded by orx_test::kGenerousWait.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace remote_test {

class PeerProgram {
public:
    PeerProgram() = default;
    PeerProgram(const PeerProgram&) = delete;
    PeerProgram& operator=(const PeerProgram&) = delete;
    // A program still running has its input closed and is given the generous wait to end.
    ~PeerProgram() { Finish(); }

    // Starts it and waits for its "ready PORT": false when it did not get there.
    bool Start(const std::vector<std::string>& arguments);

    std::uint16_t port() const { return port_; }

    // "live N opened N closed N" of the peer now.
    std::string Report();
    // Polls the report until `expected`: the last report.
    std::string ReportUntil(const std::string& expected);

    // The framework objects the peer has alive now (-1 when it did not answer).
    int Objects();
    // Polls the object count until `expected`: the last count.
    int ObjectsUntil(int expected);

    // The threads of the process now (-1 when they cannot be read).
    int Threads() const;
    // Polls the thread count until `expected`: the last count.
    int ThreadsUntil(int expected) const;
    // The processor time the process has used so far, user and system, in milliseconds.
    long CpuMilliseconds() const;

    // The end of its input: its final line, and its exit code in `status`.
    std::string Finish(int* status = nullptr);

private:
    // Writes the command line and reads the answer.
    std::string Ask(const std::string& command);
    // The next line of its output, without the newline; "" at its end or after the wait.
    std::string ReadLine();

    pid_t pid_ = -1;
    int to_ = -1;
    int from_ = -1;
    std::uint16_t port_ = 0;
    std::string buffered_;
};

// What the peer has alive while it holds nothing for a client: its catalogue of eleven objects,
// its operation and its exported locator.
constexpr int kPeerBaseline = 13;

// A report of the peer.
std::string PeerCounts(int live, int opened, int closed);

}  // namespace remote_test
