// What the two transport providers share: the reactor they own, their state word, the making
// of stream objects for Connect and Listen from typed addresses, the TLS set-up through the
// secure-logic factory, and the shutdown of every stream.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "itransport_provider.h"
#include "orx/isecure_transport.h"
#include "orx/object_root.h"
#include "orx/objptr.h"
#include "socket_reactor.h"

namespace orx {

class SocketAddress;

class TransportProviderCore : public ObjectRootEx<AllocatorLocatorStrategy> {
protected:
    // The state word; changed only by compare-and-swap or exchange.
    enum State : std::uint32_t {
        kIdle = 0,
        kRunning = 1,
        kStopRequested = 2,
        kShutDown = 3,
    };

    // The room for handlers that EnableWakeup reserves.
    static constexpr std::uint32_t kWakerReserve = 32;

    // A locator without an allocator throws GetInterfaceException.
    explicit TransportProviderCore(IServiceLocator* locator);
    ~TransportProviderCore() = default;

    // Connect and Listen of both kinds, with `self` as the streams' owner.
    result_t MakeConnection(ITransportProvider* self, const TransportAddress* address,
                            std::int32_t timeout_ms, IStreamConnection** out);
    result_t MakeListener(ITransportProvider* self, const TransportAddress* address,
                          std::int32_t backlog, IStreamListener** out);
    // Final state, a blocked poll woken, the waker detached, every stream told about an error.
    void ShutDownStreams();
    result_t CreateWaker();
    // state 1 -> 2; eInvalidState when not running.
    result_t RequestStop();
    // state 2 -> 0, after the loop noticed the stop.
    void EndLoop();

    SocketReactor reactor_;
    std::atomic<std::uint32_t> state_{kIdle};

private:
    // Builds the socket address of an address reference; the TLS settings of kind kIp, when
    // given, in `tls`.
    static result_t ResolveAddress(const TransportAddress* address, SocketAddress& out,
                                   const SecureSettingsRef** tls);
    // Without TLS settings 0; else make(factory) with the secure-logic factory, taken from the
    // locator on first use and kept.
    template <class Make>
    result_t WithSecureLogicFactory(const SecureSettingsRef* tls, Make make);

    std::mutex factory_mutex_;
    objptr_t<ISecureLogicFactory> secure_factory_;
};

}  // namespace orx
