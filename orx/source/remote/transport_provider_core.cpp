/*
 * Turns typed addresses into connections and listeners on one reactor, and carries the state word
 * that run, stop and shutdown share. Both makers follow much the same path: refuse when shut down,
 * create the object, resolve the address, set up TLS if asked, start the stream, then check the
 * state again before handing it out. Shutdown sets the state first and notifies the streams last,
 * and that order together with the second check covers a stream made while a shutdown runs.
 */
#include "transport_provider_core.h"

#include "orx/service_lookup.h"
#include "reactor_waker.h"
#include "socket_address.h"
#include "stream_connection.h"
#include "stream_listener.h"
#include "weak_reference.h"

namespace orx {

TransportProviderCore::TransportProviderCore(IServiceLocator* locator) : ObjectRootEx(locator) {}

// Dispatches on the address kind and casts data to that kind's struct without a check, so kind and
// data must agree. kAccept isn't handled here and gives eInvalidArg, which is how a listener
// refuses it.
result_t TransportProviderCore::ResolveAddress(const TransportAddress* address, SocketAddress& out,
                                               const SecureSettingsRef** tls)
{
    *tls = nullptr;
    if (!address || !address->data)
        return eInvalidArg;
    switch (address->kind) {
    case transport_address::kUnixPath: {
        const auto* path = static_cast<const TextRange*>(address->data);
        return out.SetUnixPath(path->begin, path->end);
    }
    case transport_address::kText: {
        const auto* text = static_cast<const TextRange*>(address->data);
        return out.ParseText(text->begin, text->end);
    }
    case transport_address::kIp: {
        const auto* ip = static_cast<const IpAddress*>(address->data);
        const result_t parsed = out.ParseIp(ip->begin, ip->end, ip->port);
        // Points into the caller's address, with no copy, so that address must outlive the use of
        // tls. It stays null for the other kinds and for an address without settings.
        if (Succeeded(parsed) && ip->tls.reference.settings)
            *tls = &ip->tls.reference;
        return parsed;
    }
    default:
        return eInvalidArg;
    }
}

template <class Make>
result_t TransportProviderCore::WithSecureLogicFactory(const SecureSettingsRef* tls, Make make)
{
    if (!tls)
        return sOk;
    objptr_t<ISecureLogicFactory> factory;
    {
        std::lock_guard<std::mutex> lock(factory_mutex_);
        if (!secure_factory_) {
            const result_t found = LookUpService(GetServiceLocator(), secure_factory_);
            if (Failed(found))
                return found;
        }
        // Copied under the lock and used outside it, so a slow or re-entrant make doesn't hold up
        // or deadlock other callers; the local reference keeps the factory alive.
        factory = secure_factory_;
    }
    return make(factory.get());
}

result_t TransportProviderCore::MakeConnection(ITransportProvider* self,
                                               const TransportAddress* address,
                                               std::int32_t timeout_ms, IStreamConnection** out)
{
    if (state_.load() == kShutDown)
        return eInvalidState;
    if (!out)
        return eInvalidArg;
    WeaklyReferenced<StreamConnection>* made = nullptr;
    const result_t created =
        MakeWeaklyReferenced<StreamConnection>(GetServiceLocator(), &made, GetServiceLocator());
    if (Failed(created))
        return created;
    // The creator's reference, handed out on success.
    objptr_t<StreamConnection> connection;
    *connection.Ref() = made;

    result_t result;
    if (address && address->kind == transport_address::kAccept) {
        const auto* pending = static_cast<const AcceptDescriptor*>(address->data);
        // An accept descriptor that is null or lacks its listening member gives eInvalidState,
        // while a null address takes the other branch and gets eInvalidArg from ResolveAddress.
        if (!pending || !pending->listening)
            return eInvalidState;
        objptr_t<ISecureSession> session;
        if (pending->server_logic) {
            const result_t made_session = pending->server_logic->CreateSession(session.Ref());
            if (Failed(made_session))
                return made_session;
        }
        result = connection->AcceptFrom(&reactor_, self, *pending->listening, session.get());
    } else {
        SocketAddress target;
        const SecureSettingsRef* tls = nullptr;
        const result_t resolved = ResolveAddress(address, target, &tls);
        if (Failed(resolved))
            return resolved;
        objptr_t<ISecureSession> session;
        const result_t secured = WithSecureLogicFactory(tls, [&](ISecureLogicFactory* factory) {
            return factory->CreateClientSession(tls, session.Ref());
        });
        if (Failed(secured))
            return secured;
        result = connection->Connect(&reactor_, self, target, timeout_ms, session.get());
    }
    if (Failed(result))
        return result;
    // A Shutdown that ran meanwhile may have missed this connection.
    if (state_.load() == kShutDown) {
        connection->Close(kStreamFailed);
        return eInvalidState;
    }
    *out = static_cast<IStreamConnection*>(connection.get());
    (*out)->AddRef();
    return sOk;
}

result_t TransportProviderCore::MakeListener(ITransportProvider* self,
                                             const TransportAddress* address, std::int32_t backlog,
                                             IStreamListener** out)
{
    if (state_.load() == kShutDown)
        return eInvalidState;
    if (!out)
        return eInvalidArg;
    WeaklyReferenced<StreamListener>* made = nullptr;
    const result_t created =
        MakeWeaklyReferenced<StreamListener>(GetServiceLocator(), &made, GetServiceLocator());
    if (Failed(created))
        return created;
    objptr_t<StreamListener> listener;
    *listener.Ref() = made;

    SocketAddress local;
    const SecureSettingsRef* tls = nullptr;
    const result_t resolved = ResolveAddress(address, local, &tls);
    if (Failed(resolved))
        return resolved;
    objptr_t<ISecureServerLogic> server_logic;
    const result_t secured = WithSecureLogicFactory(tls, [&](ISecureLogicFactory* factory) {
        return factory->CreateServerLogic(tls, server_logic.Ref());
    });
    if (Failed(secured))
        return secured;
    const result_t listening =
        listener->Listen(&reactor_, self, local, backlog, server_logic.get());
    if (Failed(listening))
        return listening;
    // A shutdown since the first check may have run NotifyAll before the reactor knew this
    // listener, so the listener gets the error event directly.
    if (state_.load() == kShutDown) {
        listener->OnPollEvent(kPollError);
        return eInvalidState;
    }
    *out = static_cast<IStreamListener*>(listener.get());
    (*out)->AddRef();
    return sOk;
}

void TransportProviderCore::ShutDownStreams()
{
    // An exchange rather than a compare-and-swap, because shutdown must win from every state;
    // later swaps in RequestStop and EndLoop then fail and leave kShutDown in place.
    state_.exchange(kShutDown);
    // A loop blocked in poll() on another thread sees the state and ends.
    reactor_.Wake();
    // Taken out only after the Wake above, which needs the waker still in the reactor.
    objptr_t<ReactorWaker> waker = reactor_.TakeWaker();
    if (waker)
        waker->Detach();
    waker.reset();
    reactor_.NotifyAll();
}

result_t TransportProviderCore::CreateWaker()
{
    const result_t result = reactor_.CreateWaker(kWakerReserve, GetServiceLocator());
    // Any other success code, such as sFalse, becomes sOk.
    return Failed(result) ? result : sOk;
}

result_t TransportProviderCore::RequestStop()
{
    std::uint32_t running = kRunning;
    // Only 1 becomes 2: with no loop running, after shutdown, or on a second stop before the loop
    // has ended, the swap fails and the caller gets eInvalidState.
    return state_.compare_exchange_strong(running, kStopRequested) ? sOk : eInvalidState;
}

void TransportProviderCore::EndLoop()
{
    std::uint32_t stopping = kStopRequested;
    // If Shutdown ended the loop the word is 3, not 2, so the swap fails and the provider can't be
    // run again.
    state_.compare_exchange_strong(stopping, kIdle);
}

}  // namespace orx
