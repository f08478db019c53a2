// A listening socket registered in its transport's reactor: each pending connection is
// announced to the accept receiver with an accept descriptor, which the transport's Connect
// turns into a StreamConnection; the listener never accepts by itself. When an accept finds the
// process out of descriptors the pending connection stays readable: the listener then stops
// announcing for a while (tracing it once until an accept works again) rather than spin.
#pragma once

#include <cstdint>
#include <mutex>

#include "ipoll_handler.h"
#include "istream_listener.h"
#include "orx/interface_list.h"
#include "orx/isecure_transport.h"
#include "orx/object_root.h"
#include "orx/objptr.h"
#include "socket_reactor.h"
#include "stream_socket.h"
#include "weak_reference.h"

namespace orx {

class SocketAddress;

class StreamListener : public IPollHandler,
                       public IStreamListener,
                       public IWeakReferenceSource,
                       public WeakReferenceSlot,
                       private ObjectRootEx<CompositeServiceStrategyHelper<
                           ServiceStrategyAdapter<TracerProvider>>> {
public:
    using Interfaces = InterfaceList<IPollHandler, IStreamListener, IWeakReferenceSource>;
    // One name for the counting of every facet (WeaklyReferenced implements it).
    std::uint32_t AddRef() override = 0;
    std::uint32_t Release() override = 0;
    result_t QueryInterface(iid_t iid, void** out) override = 0;

    // How long announcing pauses after an accept ran out of descriptors.
    static constexpr std::uint32_t kShortageBackOffMs = 100;

    // Opens, binds and registers the socket, keeping `owner` and `server_logic` (may be null)
    // for the connections. eInvalidArg without reactor or owner; eAlreadyDone when it listens.
    result_t Listen(SocketReactor* reactor, ITransportProvider* owner, const SocketAddress& address,
                    std::int32_t backlog, ISecureServerLogic* server_logic);

    // Read interest follows the receiver. eInvalidState before Listen or after an error event;
    // setting one gives the wake result, clearing gives 0.
    result_t SetReceiver(IAcceptReceiver* receiver) override;
    result_t OnPollEvent(std::int32_t flags) override;
    result_t GetWeakReference(WeakReference** out) override { return HandOutWeakReference(out); }

    const StreamSocket& socket() const { return socket_; }

protected:
    // The locator's tracer is required.
    explicit StreamListener(IServiceLocator* locator);
    // Unregisters (when still registered), closes the socket and removes a Unix-domain path.
    ~StreamListener();

private:
    // After an announcement: the pause when the accept ran short of descriptors.
    void BackOffOnShortage(IAcceptReceiver* receiver);
    // The pause's deadline is still to be told (an error event now is not its end).
    bool PauseDeadlinePending();
    // The pause is over: announcing again.
    void Resume();

    PollHandler entry_;
    StreamSocket socket_;
    // Guards the reactor, the owner and the receiver.
    std::recursive_mutex mutex_;
    // Not counted: it belongs to the owner.
    SocketReactor* reactor_ = nullptr;
    objptr_t<ITransportProvider> owner_;
    objptr_t<IAcceptReceiver> receiver_;
    objptr_t<ISecureServerLogic> server_logic_;
    // When the pause ends (monotonic nanoseconds; 0: not pausing), and whether the shortage
    // was traced; polling thread only.
    std::uint64_t resume_at_ = 0;
    bool shortage_traced_ = false;
};

}  // namespace orx
