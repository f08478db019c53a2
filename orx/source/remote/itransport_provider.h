// The transport providers: each owns a socket reactor and makes the stream objects that live in
// it, outgoing connections and listening sockets; the caller-driven kind polls on the caller's
// thread, the threaded kind on a thread of its own.
#pragma once

#include <cstddef>
#include <cstdint>

#include "istream_connection.h"
#include "istream_listener.h"
#include "orx/iobject.h"
#include "orx/isecure_transport.h"

namespace orx {

class ISecureServerLogic;
class StreamSocket;

// A typed address reference: `data` points at the record of `kind`.
struct TransportAddress {
    const void* data;
    std::uint32_t kind;
    IObject* holder;
};

namespace transport_address {

// TextRange: a Unix-domain socket path.
constexpr std::uint32_t kUnixPath = 0x01E306C7;
// TextRange: "host:port", "[v6]:port", else a Unix-domain path (SocketAddress::ParseText).
constexpr std::uint32_t kText = 0x17E744AC;
// IpAddress: numeric IPv4 or IPv6 text and a port, with TLS when the settings are given.
constexpr std::uint32_t kIp = 0xE7EB789F;
// AcceptDescriptor (Connect only): the connection pending on a listener.
constexpr std::uint32_t kAccept = 0x24100078;

}  // namespace transport_address

struct TextRange {
    const char* begin;
    const char* end;
};

// A TLS settings reference as the addresses and settings of the remote-call layer carry it: the
// secure-logic factory's reference, then the object that keeps its record alive while it is used
// (or null).
struct HeldSecureSettings {
    SecureSettingsRef reference;
    IObject* holder;
};

struct IpAddress {
    const char* begin;
    const char* end;
    std::uint16_t port;
    // No TLS while `tls.reference.settings` is null.
    HeldSecureSettings tls;
};

struct AcceptDescriptor {
    StreamSocket* listening;
    ISecureServerLogic* server_logic;
};

#if defined(__i386__)
static_assert(sizeof(TransportAddress) == 12);
static_assert(sizeof(TextRange) == 8);
static_assert(offsetof(IpAddress, port) == 8);
static_assert(offsetof(IpAddress, tls) == 12);
static_assert(sizeof(IpAddress) == 24);
static_assert(sizeof(AcceptDescriptor) == 8);
#endif

class ITransportProvider : public IObject {
public:
    static constexpr iid_t interface_id = 0x1BDC3186;

    // An outgoing connection (or the pending one of an accept descriptor) within
    // `timeout_ms` (-1: no limit), as its IStreamConnection facet with one reference.
    virtual result_t Connect(const TransportAddress* address, std::int32_t timeout_ms,
                             IStreamConnection** out) = 0;
    // A listening socket, as its IStreamListener facet with one reference.
    virtual result_t Listen(const TransportAddress* address, std::int32_t backlog,
                            IStreamListener** out) = 0;

protected:
    ~ITransportProvider() = default;
};

class ITransportProviderLoop;

class ITransportLoopObserver : public IObject {
public:
    static constexpr iid_t interface_id = 0xA6029DBF;

    // Before the first poll of Run and after every poll.
    virtual result_t OnLoop(ITransportProviderLoop* provider) = 0;

protected:
    ~ITransportLoopObserver() = default;
};

// The caller-driven provider.
class ITransportProviderLoop : public ITransportProvider {
public:
    static constexpr iid_t interface_id = 0xE9A56307;

    // One poll pass of the reactor: its result.
    virtual result_t RunOnce(std::int32_t timeout_ms) = 0;
    // Poll passes until Stop or a poll failure; without an observer each pass waits without
    // limit.
    virtual result_t Run(ITransportLoopObserver* observer, std::int32_t timeout_ms) = 0;
    virtual result_t Stop() = 0;
    // Final: closes every stream object of the provider; 0.
    virtual result_t Shutdown() = 0;
    // The reactor's waker, so that Stop and new streams interrupt a blocked poll.
    virtual result_t EnableWakeup() = 0;

protected:
    ~ITransportProviderLoop() = default;
};

// The provider with a reactor thread of its own, started on first use.
class ITransportProviderThread : public ITransportProvider {
public:
    static constexpr iid_t interface_id = 0x1D6900BD;

    virtual result_t Start() = 0;
    virtual result_t Stop() = 0;
    virtual result_t Shutdown() = 0;
    virtual result_t EnableWakeup() = 0;

protected:
    ~ITransportProviderThread() = default;
};

class IWakeupSource : public IObject {
public:
    static constexpr iid_t interface_id = 0xE6F5E33E;

    virtual result_t EnableWakeup() = 0;

protected:
    ~IWakeupSource() = default;
};

// The provider as the service locator's transport provider service: no operations of its own.
class ITransportProviderService : public IObject {
public:
    static constexpr iid_t interface_id = 0xB807F8E2;
    static constexpr iid_t service_id = interface_id;

protected:
    ~ITransportProviderService() = default;
};

}  // namespace orx
