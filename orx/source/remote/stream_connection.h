// A connected stream socket registered in its transport's reactor: received bytes go to the
// data receiver, gathered buffers are sent in 8192-byte blocks, optionally through a TLS session.
//
// Received bytes, and the events that close the connection, arrive on the reactor's polling
// thread; Send may be called on any thread, also from inside OnData. No write waits while it
// holds the socket: what the socket buffer does not take waits in the connection's output queue,
// which the polling thread writes as room comes. A sender other than the polling thread then
// waits until its bytes are written (never longer than the stall limit without progress, and no
// longer than the connection stays open); the polling thread never waits. A peer that leaves its
// output blocked loses the connection: when the queue makes no progress for the stall limit, or
// when the polling thread would add to a queue that holds more than kOutputLimit bytes. An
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
                         public IReceivingThread,
                         public IWeakReferenceSource,
                         public WeakReferenceSlot,
                         private ObjectRootEx<AllocatorTracerLocatorStrategy> {
public:
    using Interfaces = InterfaceList<IPollHandler, IStreamConnection, IConnectionInfoSource,
                                     IReceivingThread, IWeakReferenceSource>;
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
    // What may wait in memory for the end of an accepted connection's handshake.
    static constexpr std::uint32_t kEarlyOutputLimit = kBlockSize;
    // The output that may wait in the queue when the polling thread sends (a single Send may add
    // more).
    static constexpr std::uint32_t kOutputLimit = 256 * 1024;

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
    result_t IsReceivingThread() override { return OnPollingThread() ? sOk : sFalse; }
    result_t OnPollEvent(std::int32_t flags) override;
    result_t GetWeakReference(WeakReference** out) override { return HandOutWeakReference(out); }

    // Unregisters, ends the socket's traffic and tells the receiver once (StreamCloseReason).
    void Close(std::int32_t reason);
    // The longest time the output may make no progress (-1: no limit), for a waiting sender
    // and for the queue.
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
    // One handshake or shutdown step of the session and the output it produced; with a
    // `wait_ms` other than 0, waits until that output is written (at most `wait_ms` without
    // progress): the step's status or the first failure.
    result_t SessionStep(result_t (ISecureSession::*step)(), std::int32_t wait_ms);
    result_t RunClientHandshake(const Deadline& deadline);
    result_t WaitAndFeed(const Deadline& deadline);
    // Feeds received bytes to the session.
    result_t Feed(const std::uint8_t* data, std::uint32_t size);
    // The output queue, under send_mutex_. Output writes what the socket takes while nothing
    // waits before it and queues the rest; WriteQueued writes queued bytes while the socket
    // takes them; both give the write's failure.
    std::uint32_t Queued() const { return output_.size() - output_sent_; }
    result_t Output(const std::uint8_t* data, std::uint32_t size);
    result_t WriteQueued();
    // Writes `data` while the socket takes it: what it took in `taken`, also on a failure.
    result_t WriteWhileRoom(const std::uint8_t* data, std::uint32_t size, std::uint32_t& taken);
    // The reactor's write interest and the stall deadline as the queue needs them; `progressed`
    // moves the deadline.
    void WatchOutput(bool progressed);
    // Until the queue has written everything that was added to it, waits for room (the lock
    // let go meanwhile) and writes: eOperationTimeout after `stall_limit_ms` without progress,
    // or the write's failure. Bytes added later are not waited for.
    result_t WaitUntilWritten(std::unique_lock<std::mutex>& lock, std::int32_t stall_limit_ms);
    // True when the queue made no progress for the stall limit.
    bool OutputStalled();
    bool OnPollingThread();
    // Hands the session's pending output to the queue (under send_mutex_).
    result_t DrainSessionOutput();
    // From the polling thread, after the session took input.
    void PassOnSessionOutput();
    // Hands one gathered block on: through the session or to the socket (under send_mutex_).
    result_t Flush(const std::uint8_t* data, std::uint32_t size);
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

    // Serialises whatever writes to the socket, and guards the output queue and the early
    // output; never held while waiting.
    std::mutex send_mutex_;
    // Serialises the session's operations (never held while waiting or calling out).
    std::mutex session_mutex_;
    // Sent while the accepted connection's handshake runs.
    vector_t<std::uint8_t> early_output_;
    // What the socket did not take yet, from output_sent_ on, and the bytes ever added to the
    // queue and written from it.
    vector_t<std::uint8_t> output_;
    std::uint32_t output_sent_ = 0;
    std::uint64_t output_added_ = 0;
    std::uint64_t output_written_ = 0;
    // When the queue counts as stalled (monotonic nanoseconds; 0: not watched).
    std::uint64_t output_deadline_ = 0;
    std::atomic<std::int32_t> send_stall_limit_ms_{kDefaultSendStallLimitMs};
};

}  // namespace orx
