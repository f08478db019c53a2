// One stream socket descriptor with the system calls of the transports and their error
// mapping; a listening Unix-domain socket also keeps its path, removed when it closes, and is
// reachable by its owner only.
// Descriptors are close-on-exec and non-blocking (accepted ones included); writes never raise
// SIGPIPE.
#pragma once

#include <atomic>
#include <cstdint>

#include "orx/result_codes.h"

namespace orx {

class SocketAddress;

class StreamSocket {
public:
    StreamSocket() = default;
    StreamSocket(const StreamSocket&) = delete;
    StreamSocket& operator=(const StreamSocket&) = delete;
    // Closes the descriptor if it is open (removing a kept path).
    ~StreamSocket() { CloseIfOpen(); }

    // socket, SO_REUSEADDR, bind, non-blocking, listen; a Unix-domain socket file gets mode
    // 0600 before it listens. eInvalidState when already open; any failure closes the
    // descriptor again and returns the mapped errno.
    result_t Listen(const SocketAddress& address, std::int32_t backlog);
    // A non-blocking connect, started (or done) when this returns 0; SO_KEEPALIVE is set.
    // eInvalidState when already open; the mapped errno otherwise, the descriptor closed.
    result_t Connect(const SocketAddress& address);
    // One pending connection into `target` (which must be closed: eInvalidArg) and its peer
    // address; eInvalidState when none is pending or it was aborted; the mapped errno.
    result_t Accept(StreamSocket& target, SocketAddress& peer);
    // True when an Accept since the last call failed for want of descriptors or kernel memory
    // (the connection stays pending).
    bool TakeAcceptShortage() { return accept_shortage_.exchange(false); }
    // Whether the peer of this accepted connection may be served: over a Unix-domain socket a
    // process of this process's effective user, over TCP without TLS (`secured` false) a peer
    // on a loopback address; a TLS session checks its own peer. eAccessDenied otherwise.
    result_t CheckPeer(const SocketAddress& peer, bool secured) const;
    // Up to `size` bytes; eConnectionClosed at end of file; eNotInitialized when closed;
    // the mapped errno (eInsufficientResources when nothing is there).
    result_t Read(void* buffer, std::uint32_t size, std::uint32_t* count);
    // Up to `length` bytes; a full socket buffer writes 0 bytes and gives 0; eConnectionClosed
    // when the peer has gone; eNotInitialized when closed; the mapped errno.
    result_t Write(const void* data, std::uint32_t length, std::uint32_t* count);
    // eNotInitialized when already closed.
    result_t Close();
    void CloseIfOpen();
    // Both directions of the connection end, the descriptor stays open: the peer sees the end
    // of the stream and a thread waiting on the descriptor wakes up.
    void ShutDownBothWays();
    result_t GetLocalAddress(SocketAddress& out) const;

    int descriptor() const { return descriptor_; }
    bool is_open() const { return descriptor_ >= 0; }

    // F_GETFL and F_SETFL with O_NONBLOCK; eNotSupported when either fails.
    static result_t SetNonBlocking(int descriptor);

private:
    // Set only for a listening Unix-domain socket (malloc'd copy).
    char* path_ = nullptr;
    std::atomic<bool> accept_shortage_{false};
    int descriptor_ = -1;
};

}  // namespace orx
