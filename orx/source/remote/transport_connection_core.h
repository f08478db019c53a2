// The receiving half of a transport connection: the stream's receiver. It cuts the received
// bytes into frames, hands requests to the connection's request processor, completes pending
// outgoing calls, and holds the connection's reference count (the connection is its owner) and
// its statistics.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "call_statistics.h"
#include "iconnection_handler.h"
#include "istream_connection.h"
#include "orx/interface_list.h"
#include "orx/object.h"
#include "orx/object_root.h"
#include "orx/objptr.h"
#include "orx/vector.h"
#include "pending_call.h"

namespace orx {

class TransportConnection;

// Frame kinds.
enum FrameKind : std::uint32_t {
    kRequestFrame = 1,
    kReplyFrame = 2,
    kCloseNoticeFrame = 3,
    kErrorReplyFrame = 4,
    kProtocolVersionFrame = 5,
    kNestedRequestFrame = 6,
};

// Kind, call number low and high word, payload length.
constexpr std::uint32_t kFrameHeaderSize = 16;
// The parent call number in front of a nested request.
constexpr std::uint32_t kParentNumberSize = 8;

class TransportConnectionCore : public IStreamReceiver,
                                public ObjectRootEx<AllocatorTracerLocatorStrategy> {
public:
    using Interfaces = InterfaceList<IStreamReceiver>;
    using CreationPolicy = LocatorObjectFactory;

    result_t OnData(const ConstByteRange* bytes) override;
    // The stream failed or closed, a close notice came, or the connection closes itself: every
    // pending call ends with eConnectionClosed.
    result_t OnClosed(std::int32_t reason) override;

    // The owner's count, starting at 1.
    void LinkOwner(TransportConnection* owner);
    std::uint32_t AddOwnerReference();
    std::uint32_t ReleaseOwnerReference();
    // The owner with one reference, or null when it has gone.
    TransportConnection* LockOwner();
    // For traces: the owner's address, also once it has gone.
    const TransportConnection* owner() const { return owner_; }

    void SetHandler(IConnectionHandler* handler);
    objptr_t<IConnectionHandler> handler();

    // Appends a call; eConnectionClosed once the connection is closed.
    result_t Register(PendingCall* call);
    // Takes a call that lives on off the list when it is still on it.
    void Unregister(PendingCall* call);
    // Takes a call off the list when it is still there; false when the list let it go (it may
    // be gone then).
    bool Withdraw(PendingCall* call);
    // The first pending call of that number completes; false when none took it.
    bool CompleteCall(std::uint64_t call_number, result_t code, vector_t<std::uint8_t>* reply);
    bool PostToCall(std::uint64_t call_number, IRunnable* task);

    CallStatistics& statistics() { return statistics_; }
    void set_max_frame_payload(std::uint32_t bytes) { max_frame_payload_.store(bytes); }

protected:
    explicit TransportConnectionCore(IServiceLocator* locator);
    ~TransportConnectionCore() = default;

private:
    // The first call of that number on the list (under mutex_).
    PendingCall* Find(std::uint64_t call_number);
    void Unlink(PendingCall* call);
    void ResetReceiveState();
    // Runs the frame received: false when it breaks the stream.
    bool DispatchFrame();
    bool OnRequest(std::uint32_t kind, std::uint64_t call_number, vector_t<std::uint8_t>& bytes);
    bool OnErrorReply(std::uint64_t call_number);
    friend class IncomingCallTask;
    friend class PendingCall;
    // Serves one request on this thread and sends its reply.
    void ServeIncomingCall(std::uint64_t call_number, const vector_t<std::uint8_t>& request);
    // An error reply of `code` for the call; a failed send is the handler's event.
    void SendErrorReply(TransportConnection* owner, std::uint64_t call_number, result_t code);

    TransportConnection* owner_ = nullptr;
    std::atomic<std::uint32_t> owner_refs_{0};

    std::mutex handler_mutex_;
    objptr_t<IConnectionHandler> handler_;

    // Receive state: touched by the stream's thread only.
    std::uint8_t header_[kFrameHeaderSize] = {};
    std::uint32_t header_received_ = 0;
    vector_t<std::uint8_t> payload_;
    std::atomic<std::uint32_t> max_frame_payload_;

    // Guards the pending-call list and the closed flag.
    std::recursive_mutex mutex_;
    PendingCall* head_ = nullptr;
    PendingCall* tail_ = nullptr;
    std::atomic<bool> closed_{false};

    CallStatistics statistics_;
};

}  // namespace orx
