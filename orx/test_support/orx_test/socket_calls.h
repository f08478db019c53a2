// The poll() and send() calls of the program's own code, seen and steered by tests. Only in test
// programs linked with orx_inject_socket_calls() (cmake/orx_helpers.cmake), which routes those
// calls through this file.
#pragma once

#include <poll.h>
#include <sys/types.h>

#include <cstddef>
#include <mutex>
#include <vector>

namespace orx_test {

struct SocketCall {
    enum Kind { kPoll, kSend };
    Kind kind;
    // poll: the first descriptor and the events asked for it, the time-out and the descriptor
    // count; send: the descriptor and the length asked.
    int descriptor;
    short events;
    int timeout;
    std::size_t length;
    // What the call returned, and errno when it failed; a poll() is logged when it starts, with
    // `returned` false until it returns.
    long result;
    int error;
    bool returned;
};

// The calls of the thread that makes the log, from then until it goes; other threads may read
// it meanwhile.
class SocketCallLog {
public:
    SocketCallLog();
    SocketCallLog(const SocketCallLog&) = delete;
    SocketCallLog& operator=(const SocketCallLog&) = delete;
    ~SocketCallLog();

    std::vector<SocketCall> calls() const;
    // The lengths of the send() calls that wrote something, in order.
    std::vector<std::size_t> written_lengths() const;

    // The index of the new entry.
    std::size_t Add(const SocketCall& call);
    void Complete(std::size_t index, long result, int error);

private:
    mutable std::mutex mutex_;
    std::vector<SocketCall> calls_;
    SocketCallLog* previous_;
};

// After `skip` further poll() calls of the program, the next one returns -1 with `error`
// without waiting (its arguments are still logged).
void FailPoll(int error, int skip = 0);

}  // namespace orx_test
