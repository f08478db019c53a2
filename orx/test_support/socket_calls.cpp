/*
 * Stands in front of poll and send, using the __wrap_ and __real_ names of the linker's wrap
 * option, and writes each call to the log that is current on the calling thread. Logs nest: a new
 * one becomes current and its destructor brings back the one before, so they must be destroyed in
 * reverse order on the thread that made them. FailPoll arms a single poll failure, shared by all
 * threads.
 */
#include "orx_test/socket_calls.h"

#include <sys/socket.h>

#include <atomic>
#include <cerrno>

extern "C" {
int __real_poll(pollfd* descriptors, nfds_t count, int timeout);
ssize_t __real_send(int descriptor, const void* data, size_t length, int flags);
}

namespace {

thread_local orx_test::SocketCallLog* current_socket_log = nullptr;
std::atomic<int> poll_failure_error{0};
std::atomic<int> poll_failure_skip{0};

}  // namespace

namespace orx_test {

SocketCallLog::SocketCallLog() : previous_(current_socket_log) { current_socket_log = this; }

SocketCallLog::~SocketCallLog() { current_socket_log = previous_; }

std::vector<SocketCall> SocketCallLog::calls() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
}

std::vector<std::size_t> SocketCallLog::written_lengths() const
{
    std::vector<std::size_t> lengths;
    for (const SocketCall& call : calls()) {
        if (call.kind == SocketCall::kSend && call.result > 0)
            lengths.push_back(static_cast<std::size_t>(call.result));
    }
    return lengths;
}

std::size_t SocketCallLog::Add(const SocketCall& call)
{
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(call);
    // Entries are only appended, so the index still names the same call when Complete uses it.
    return calls_.size() - 1;
}

void SocketCallLog::Complete(std::size_t index, long result, int error)
{
    std::lock_guard<std::mutex> lock(mutex_);
    calls_[index].result = result;
    calls_[index].error = error;
    calls_[index].returned = true;
}

void FailPoll(int error, int skip)
{
    // The skip goes first because a non-zero error is what arms the failure: a poll that sees the
    // error then finds its skip in place.
    poll_failure_skip.store(skip);
    poll_failure_error.store(error);
}

}  // namespace orx_test

extern "C" int __wrap_poll(pollfd* descriptors, nfds_t count, int timeout)
{
    orx_test::SocketCallLog* log = current_socket_log;
    std::size_t entry = 0;
    if (log) {
        // Logged before the call, so that a poll still blocked is already visible, with returned
        // false.
        entry = log->Add({orx_test::SocketCall::kPoll, count ? descriptors[0].fd : -1,
                          count ? descriptors[0].events : short{0}, timeout,
                          static_cast<std::size_t>(count), 0, 0, false});
    }
    int result;
    int error = 0;
    int failure = poll_failure_error.load();
    // With a skip of 2, fetch_sub yields 2, 1 and 0, so two polls pass and the third fails. The
    // exchange lets just one thread take the failure and disarms it.
    if (failure != 0 && poll_failure_skip.fetch_sub(1) <= 0 &&
        poll_failure_error.compare_exchange_strong(failure, 0)) {
        result = -1;
        error = failure;
    } else {
        result = __real_poll(descriptors, count, timeout);
        error = result < 0 ? errno : 0;
    }
    if (log)
        log->Complete(entry, result, error);
    errno = error;
    return result;
}

extern "C" ssize_t __wrap_send(int descriptor, const void* data, size_t length, int flags)
{
    const ssize_t result = __real_send(descriptor, data, length, flags);
    const int error = result < 0 ? errno : 0;
    if (current_socket_log) {
        current_socket_log->Add(
            {orx_test::SocketCall::kSend, descriptor, 0, 0, length, result, error, true});
    }
    errno = error;
    return result;
}
