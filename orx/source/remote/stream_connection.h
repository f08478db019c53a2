// A connected stream socket registered in its transport's reactor: received bytes go to the
// data receiver, gathered buffers are sent in 8192-byte blocks, optionally through a TLS session.
//
// Received bytes, and the events that close the connection, arrive on the reactor's polling
// thread; Send may be called on any thread, also from inside OnData. A full socket buffer makes
// Send wait for room (never longer than the stall limit at a time, and no longer than the
// connection stays open) rather than spin, and the polling thread never waits for a Send. An
// accepted TLS connection runs its handshake from reactor events under a deadline, so that no
// peer can stall the polling thread; what is sent before the handshake ends waits in memory.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "ipoll_handler.h"
#include "istream_connection.h"
#include "orx/interface_list.h"
#include "orx/isecure_transport.h"
#include "orx/object_root.h"
#include "orx/objptr.h"
#include "orx/vector.h"
#include "socket_address.h"
#include "socket_reactor.h"
#include "stream_socket.h"
#include "weak_reference.h"

namespace orx {

class ITransportProvider;

class StreamConnection : public IPollHandler,
                         public IStreamConnection,
                         public IConnectionInfoSource,
                         public IWeakReferenceSource,
                         public WeakReferenceSlot,
                         private ObjectRootEx<AllocatorTracerLocatorStrategy> {
public:
    using Interfaces =
        InterfaceList<IPollHandler, IStreamConnection, IConnectionInfoSource, IWeakReferenceSource>;
    // One name for the counting of every facet (WeaklyReferenced implements it).
    std::uint32_t AddRef() override = 0;
    std::uint32_t Release() override = 0;
    result_t QueryInterface(iid_t iid, void** out) override = 0;

    // The block of every read and of every send.
    static constexpr std::uint32_t kBlockSize = 8192;
    // The time an accepted TLS connection has for its handshake.
    static constexpr std::int32_t kAcceptHandshakeTimeoutMs = 3000;
    // The longest wait for room in the socket buffer without progress, by default.
    static constexpr std::int32_t kDefaultSendStallLimitMs = 60000;
    // What may wait in memory for the end of an accepted connection's handshake: as much as a
    // fresh socket buffer always takes, as the polling thread writes it without waiting.
    static constexpr std::uint32_t kEarlyOutputLimit = kBlockSize;

    // Connects within `timeout_ms` (-1: no limit), with `session` (may be null) through its
    // handshake in the same time, and registers. eInvalidArg without reactor or owner;
    // eAlreadyDone when connected; eOperationTimeout, eConnectionClosed, the mapped errno or the
    // session's failure, the socket closed again.
    result_t Connect(SocketReactor* reactor, ITransportProvider* owner, const SocketAddress& address,
                     std::int32_t timeout_ms, ISecureSession* session);
    // Accepts the connection pending on `listening` and registers. With `session` the
    // handshake then runs from reactor events for kAcceptHandshakeTimeoutMs; its failure
    // closes the connection. eInvalidArg, eAlreadyDone, the accept's failure.
    result_t AcceptFrom(SocketReactor* reactor, ITransportProvider* owner, StreamSocket& listening,
                        ISecureSession* session);

    result_t Send(const vector_t<ConstByteRange>* ranges) override;
    // eInvalidState when never connected or closed.
    result_t SetReceiver(IStreamReceiver* receiver) override;
    result_t GetConnectionInfo(SerObjectPtr* record) override;
    result_t OnPollEvent(std::int32_t flags) override;
    result_t GetWeakReference(WeakReference** out) override { return HandOutWeakReference(out); }

    // Unregisters, ends the socket's traffic and tells the receiver once (StreamCloseReason).
    void Close(std::int32_t reason);
    // The longest wait for room in the socket buffer without progress (-1: no limit).
    void SetSendStallLimit(std::int32_t milliseconds) { send_stall_limit_ms_.store(milliseconds); }

protected:
    explicit StreamConnection(IServiceLocator* locator);
    // With a TLS session, sends the close alert first (without waiting for the peer's).
    ~StreamConnection();

private:
    enum class Phase : std::uint8_t { kIdle, kHandshaking, kOpen };

    // When a wait ends: a monotonic deadline, or none.
    struct Deadline {
        static Deadline After(std::uint64_t start, std::int32_t timeout_ms);
        static Deadline Stall(std::int32_t limit_ms);
        // The poll() time-out left: -1 without a deadline, never below 0.
        std::int32_t Remaining() const;

        bool unlimited;
        std::uint64_t at;
    };

    // Blocking waits of Connect, and the steps they are made of: `events` on the socket, or
    // eOperationTimeout, or eConnectionClosed for an error or a hang-up.
    result_t WaitFor(short events, const Deadline& deadline);
    // One handshake or shutdown step of the session and the output it produced, written waiting
    // at most `wait_ms` at a time for room: the step's status or the first failure.
    result_t SessionStep(result_t (ISecureSession::*step)(), std::int32_t wait_ms);
    result_t RunClientHandshake(const Deadline& deadline);
    result_t WaitAndFeed(const Deadline& deadline);
    // Feeds received bytes to the session.
    result_t Feed(const std::uint8_t* data, std::uint32_t size);
    // Writes everything, waiting for room while the socket buffer is full.
    result_t WriteAll(const std::uint8_t* data, std::uint32_t size, std::int32_t stall_limit_ms);
    // Writes the session's pending output (under send_mutex_).
    result_t DrainSessionOutput(std::int32_t stall_limit_ms);
    // From the polling thread: drains now unless a Send holds the socket, which then drains.
    void DrainSessionOutputSoon();
    // After a Send: the output the polling thread left while this sender held the socket.
    void DrainSessionOutputIfWanted();
    // Hands one gathered block on: through the session or to the socket (under send_mutex_),
    // waiting for room at most `stall_limit_ms` at a time.
    result_t Flush(const std::uint8_t* data, std::uint32_t size, std::int32_t stall_limit_ms);
    result_t SendGathered(const vector_t<ConstByteRange>& ranges, bool& stream_touched);

    // The accepted connection's handshake, driven by reactor events.
    result_t AdvanceHandshake();
    enum class ReadOutcome { kNothing, kBytes, kClosed };
    // One block from the socket into `block` (kBlockSize bytes); a failure or the end of the
    // stream closes the connection.
    ReadOutcome ReadSocket(std::uint8_t* block, std::uint32_t& count);
    // The receive steps: true when they read from the socket (or closed the connection).
    bool OnHandshakeInput();
    void FinishHandshake();
    // Decrypted bytes to the receiver; the first failure.
    result_t DeliverDecrypted(IStreamReceiver* receiver, std::uint8_t* block);
    bool ReceivePlain(IStreamReceiver* receiver);
    bool ReceiveSecure(IStreamReceiver* receiver);
    // The session's close exchange when the connection goes.
    void ShutDownSession();
    result_t FillConnectionInfo(SerObjectPtr& record) const;

    // Registration of a connected socket (Connect and AcceptFrom).
    result_t Attach(SocketReactor* reactor, ITransportProvider* owner, Phase phase);

    PollHandler entry_;
    StreamSocket socket_;
    SocketAddress peer_;
    // Set before the connection registers and kept until it goes.
    objptr_t<ISecureSession> session_;
    std::atomic<Phase> phase_{Phase::kIdle};

    // Guards reactor, owner and receiver.
    std::recursive_mutex state_mutex_;
    // Not counted: it belongs to the owner.
    SocketReactor* reactor_ = nullptr;
    objptr_t<ITransportProvider> owner_;
    objptr_t<IStreamReceiver> receiver_;

    // Serialises whatever writes to the socket, and the early output.
    std::mutex send_mutex_;
    // Serialises the session's operations (never held while waiting or calling out).
    std::mutex session_mutex_;
    // Sent while the accepted connection's handshake runs.
    vector_t<std::uint8_t> early_output_;
    // The polling thread left session output for the current sender to write.
    std::atomic<bool> drain_wanted_{false};
    std::atomic<std::int32_t> send_stall_limit_ms_{kDefaultSendStallLimitMs};
};

}  // namespace orx
