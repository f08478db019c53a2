/*
 * Implements an event that one successful wait consumes, built on a pipe. signalled_, guarded by
 * mutex_, holds the state; the pipe is there to wake poll. Set writes one byte on the change to
 * signalled and Wait reads it back, so at most one byte sits in the pipe. Create has to succeed
 * before Set or Wait is used.
 */
#include "orx/detail/pipe_event.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "orx/detail/timer_clock.h"

namespace orx::timer_detail {

PipeEvent::~PipeEvent()
{
    if (read_end_ >= 0)
        close(read_end_);
    if (write_end_ >= 0)
        close(write_end_);
}

result_t PipeEvent::Create()
{
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
        return ErrnoToResult(errno);
    read_end_ = ends[0];
    write_end_ = ends[1];
    signalled_ = false;
    return sOk;
}

result_t PipeEvent::Set()
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (signalled_)
        return sOk;
    signalled_ = true;
    const char byte = 1;
    while (write(write_end_, &byte, 1) < 0 && errno == EINTR) {
    }
    return sOk;
}

result_t PipeEvent::Wait(std::optional<std::uint32_t> milliseconds)
{
    // poll rather than select: a descriptor above FD_SETSIZE must not overrun an fd_set in a
    // process that holds many files and sockets.
    pollfd readable{read_end_, POLLIN, 0};
    std::int64_t remaining_us = milliseconds ? std::int64_t{*milliseconds} * 1000 : -1;
    for (;;) {
        // Rounds up, so 1 us left after an interruption polls for 1 ms instead of 0; 30000 us
        // stays 30 ms.
        const int timeout = remaining_us < 0 ? -1 : static_cast<int>((remaining_us + 999) / 1000);
        const std::uint64_t started = MonotonicNow();
        if (poll(&readable, 1, timeout) >= 0 || errno != EINTR)
            break;
        if (remaining_us < 0)
            continue;
        remaining_us -= static_cast<std::int64_t>((MonotonicNow() - started) / 1000);
        if (remaining_us <= 0)
            break;
    }
    // signalled_ decides, not the result of poll: a Set that lands just after the timeout is still
    // taken here.
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!signalled_)
        return sFalse;
    signalled_ = false;
    char byte;
    while (read(read_end_, &byte, 1) < 0 && errno == EINTR) {
    }
    return sOk;
}

}  // namespace orx::timer_detail
