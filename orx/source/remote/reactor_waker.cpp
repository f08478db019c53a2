/*
 * Wakes a reactor blocked in poll by writing bytes to a non-blocking pipe whose read end is
 * registered with it. Attach opens the pipe and registers, Wake writes, and OnPollEvent drains.
 * Detach ends only the registration; the descriptors stay open until the destructor closes them.
 */
#include "reactor_waker.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "stream_socket.h"

namespace orx {

ReactorWaker::ReactorWaker() : entry_(static_cast<IPollHandler*>(this)) {}

ReactorWaker::~ReactorWaker()
{
    if (write_end_ >= 0)
        close(write_end_);
    if (read_end_ >= 0)
        close(read_end_);
}

result_t ReactorWaker::Attach(SocketReactor* reactor)
{
    if (!reactor)
        return eInvalidArg;
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
        return ErrnoToFailure(errno);
    read_end_ = ends[0];
    write_end_ = ends[1];
    StreamSocket::SetNonBlocking(write_end_);
    StreamSocket::SetNonBlocking(read_end_);
    entry_.descriptor = read_end_;
    reactor_.store(reactor);
    const result_t registered = reactor->Register(&entry_);
    if (Failed(registered)) {
        reactor_.store(nullptr);
        return registered;
    }
    reactor->SetReadInterest(&entry_, true);
    return sOk;
}

result_t ReactorWaker::Detach()
{
    // The exchange lets just one of several concurrent callers unregister the entry; the others
    // see null.
    SocketReactor* reactor = reactor_.exchange(nullptr);
    return reactor ? reactor->Unregister(&entry_) : sOk;
}

result_t ReactorWaker::Wake()
{
    if (write_end_ < 0)
        return eInvalidState;
    wakes_.fetch_add(1);
    ssize_t written;
    do {
        written = write(write_end_, &kWakeByte, 1);
    } while (written < 0 && errno == EINTR);
    if (written == 1)
        return sOk;
    if (written >= 0)
        return eNotReady;
    return ErrnoToFailure(errno);
}

result_t ReactorWaker::OnPollEvent(std::int32_t flags)
{
    // Attach asks for read interest only, so a writable event counts as an error and leads to
    // Detach.
    if (flags & kPollWritable)
        flags |= kPollError;
    if (write_end_ < 0 || read_end_ < 0 || (flags & kPollError)) {
        Detach();
        return sOk;
    }
    if (!(flags & kPollReadable))
        return sOk;
    char drained[kDrainSize];
    // One read takes up to 128 wakes; bytes left over keep the pipe readable.
    const ssize_t got = read(read_end_, drained, sizeof(drained));
    if (got < 0 && (errno == EINTR || errno == EAGAIN))
        return sOk;
    // Zero bytes means end of file on the pipe.
    if (got <= 0) {
        Detach();
        return sOk;
    }
    seen_.exchange(wakes_.load());
    return sOk;
}

}  // namespace orx
