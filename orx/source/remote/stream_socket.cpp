/*
 * Turns the system's stream-socket calls into result codes for one descriptor. A StreamSocket is
 * opened by Listen, by Connect or as the target of another socket's Accept, after which Read and
 * Write move bytes, and Close makes it ready to be opened again. The state is the descriptor, with
 * -1 for closed, the path of a Unix-domain socket file and a flag for accepts that ran short of
 * resources. CheckPeer is a separate step after Accept, which does not judge the peer itself.
 */
#include "stream_socket.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "socket_address.h"

namespace orx {

namespace {

// Room for any socket address (sockaddr_storage), zeroed so that an unnamed Unix-domain peer
// reads as an empty path.
struct AddressBuffer {
    // The system reads length as the room available and writes back the size of the address, so a
    // buffer used for a second call needs it set again.
    sockaddr_storage storage{};
    socklen_t length = sizeof(storage);
    sockaddr* get() { return reinterpret_cast<sockaddr*>(&storage); }
};

// The result of setsockopt is dropped: a socket on which the option could not be set is still
// used.
void SetOption(int descriptor, int option)
{
    const int on = 1;
    setsockopt(descriptor, SOL_SOCKET, option, &on, sizeof(on));
}

}  // namespace

result_t StreamSocket::SetNonBlocking(int descriptor)
{
    // The current flags are read first because F_SETFL replaces the whole set; writing O_NONBLOCK
    // alone would clear the others.
    const int flags = fcntl(descriptor, F_GETFL);
    if (flags < 0 || fcntl(descriptor, F_SETFL, flags | O_NONBLOCK) < 0)
        return eNotSupported;
    return sOk;
}

result_t StreamSocket::Listen(const SocketAddress& address, std::int32_t backlog)
{
    if (is_open())
        return eInvalidState;
    char* path = nullptr;
    if (address.family() == AF_UNIX) {
        // A path that fills sun_path has no terminating zero, so the copy is bounded by the size
        // of the field and strndup adds the terminator.
        const auto* unix_address = reinterpret_cast<const sockaddr_un*>(address.address());
        path = strndup(unix_address->sun_path, sizeof(unix_address->sun_path));
        if (!path)
            return eOutOfMemory;
    }
    descriptor_ = socket(address.family(), SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (descriptor_ < 0) {
        // errno is mapped before free runs, since a later library call may change it.
        const result_t failure = ErrnoToFailure(errno);
        std::free(path);
        descriptor_ = -1;
        return failure;
    }
    SetOption(descriptor_, SO_REUSEADDR);
    result_t result = sOk;
    // Remembers whether the socket file is ours. When bind fails because the path is in use, the
    // file there belongs to someone else and must not be unlinked.
    bool bound = false;
    if (bind(descriptor_, address.address(), address.length()) != 0) {
        result = ErrnoToFailure(errno);
    } else {
        bound = true;
        // Before listen() nobody can connect, so no peer ever meets a wider mode.
        if (path && chmod(path, S_IRUSR | S_IWUSR) != 0)
            result = ErrnoToFailure(errno);
        if (Succeeded(result))
            result = SetNonBlocking(descriptor_);
        if (Succeeded(result) && listen(descriptor_, backlog) != 0)
            result = ErrnoToFailure(errno);
    }
    if (Failed(result)) {
        close(descriptor_);
        descriptor_ = -1;
        // The socket file that bind made belongs to nobody now.
        if (path && bound)
            unlink(path);
        std::free(path);
        return result;
    }
    // Ownership of the copy passes to the object, and Close unlinks and frees it. For other
    // address families it stays null, so Close removes nothing.
    path_ = path;
    return sOk;
}

result_t StreamSocket::Connect(const SocketAddress& address)
{
    if (is_open())
        return eInvalidState;
    descriptor_ = socket(address.family(), SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (descriptor_ < 0) {
        descriptor_ = -1;
        return ErrnoToFailure(errno);
    }
    result_t result = SetNonBlocking(descriptor_);
    // EINPROGRESS is the usual answer of a non-blocking connect. After EINTR the attempt also goes
    // on in the background, so calling connect again would be wrong; in both cases the descriptor
    // is kept and the outcome shows later.
    if (Succeeded(result) && connect(descriptor_, address.address(), address.length()) != 0 &&
        errno != EINPROGRESS && errno != EINTR)
        result = ErrnoToFailure(errno);
    if (Failed(result)) {
        close(descriptor_);
        descriptor_ = -1;
        return result;
    }
    SetOption(descriptor_, SO_KEEPALIVE);
    return sOk;
}

result_t StreamSocket::Accept(StreamSocket& target, SocketAddress& peer)
{
    if (target.is_open())
        return eInvalidArg;
    AddressBuffer address;
    int accepted;
    do {
        // Set again on each turn because accept4 may have overwritten it.
        address.length = sizeof(address.storage);
        accepted = accept4(descriptor_, address.get(), &address.length,
                           SOCK_NONBLOCK | SOCK_CLOEXEC);
    } while (accepted < 0 && errno == EINTR);
    if (accepted < 0) {
        const int error = errno;
        // In both cases there is no connection to hand out, but the listening socket itself is
        // still usable.
        if (error == EAGAIN || error == ECONNABORTED)
            return eInvalidState;
        // The flag stays set until TakeAcceptShortage collects it, so the code that announced the
        // connection can learn of the shortage although the accept was made elsewhere.
        if (error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM)
            accept_shortage_.store(true);
        return ErrnoToFailure(error);
    }
    const result_t stored = peer.SetFromSystem(address.get());
    // The target does not own the new descriptor yet, so it has to be closed here or it would
    // leak. The target stays closed.
    if (Failed(stored)) {
        close(accepted);
        return stored;
    }
    SetOption(accepted, SO_KEEPALIVE);
    target.descriptor_ = accepted;
    return sOk;
}

result_t StreamSocket::CheckPeer(const SocketAddress& peer, bool secured) const
{
    // For a Unix-domain peer the user id alone decides, and `secured` plays no part.
    if (peer.family() == AF_UNIX) {
        ucred credentials{};
        socklen_t length = sizeof(credentials);
        if (getsockopt(descriptor_, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
            return ErrnoToFailure(errno);
        return credentials.uid == geteuid() ? sOk : eAccessDenied;
    }
    return secured || peer.IsLoopback() ? sOk : eAccessDenied;
}

result_t StreamSocket::Read(void* buffer, std::uint32_t size, std::uint32_t* count)
{
    if (count)
        *count = 0;
    if (!is_open())
        return eNotInitialized;
    ssize_t got;
    do {
        got = read(descriptor_, buffer, size);
    } while (got < 0 && errno == EINTR);
    // Zero bytes mean that the peer has ended its sending direction. A read with a size of 0 gives
    // 0 bytes too and so ends here as well.
    if (got == 0)
        return eConnectionClosed;
    if (got < 0)
        return ErrnoToFailure(errno);
    if (count)
        *count = static_cast<std::uint32_t>(got);
    return sOk;
}

result_t StreamSocket::Write(const void* data, std::uint32_t length, std::uint32_t* count)
{
    if (count)
        *count = 0;
    if (!is_open())
        return eNotInitialized;
    ssize_t written;
    do {
        // MSG_NOSIGNAL: a peer that has gone gives EPIPE rather than a signal that would end
        // the host process.
        written = send(descriptor_, data, length, MSG_NOSIGNAL);
    } while (written < 0 && errno == EINTR);
    if (written < 0) {
        // The count stays 0, so a caller has to look at it and not just at the result to know
        // whether to wait for room.
        if (errno == EAGAIN)
            return sOk;
        if (errno == EPIPE)
            return eConnectionClosed;
        return ErrnoToFailure(errno);
    }
    // May be less than length: if 4096 of 10000 bytes were taken, the remaining 5904 are the
    // caller's to send again.
    if (count)
        *count = static_cast<std::uint32_t>(written);
    return sOk;
}

result_t StreamSocket::Close()
{
    if (!is_open())
        return eNotInitialized;
    close(descriptor_);
    descriptor_ = -1;
    // Clearing path_ keeps a later Listen and Close on this object from unlinking or freeing the
    // old path a second time.
    if (path_) {
        unlink(path_);
        std::free(path_);
        path_ = nullptr;
    }
    return sOk;
}

void StreamSocket::CloseIfOpen()
{
    if (is_open())
        Close();
}

void StreamSocket::ShutDownBothWays()
{
    if (is_open())
        shutdown(descriptor_, SHUT_RDWR);
}

result_t StreamSocket::GetLocalAddress(SocketAddress& out) const
{
    AddressBuffer address;
    if (getsockname(descriptor_, address.get(), &address.length) != 0)
        return ErrnoToFailure(errno);
    return out.SetFromSystem(address.get());
}

}  // namespace orx
