// The settings records of the connector and of the remote-call server, handed over as typed
// references: a pointer to the record and the kind id that names its type.
#pragma once

#include <cstddef>
#include <cstdint>

#include "itransport_provider.h"
#include "orx/basic_string.h"
#include "orx/vector.h"

namespace orx {

struct SettingsRef {
    const void* data;
    std::uint32_t kind;
};

// What every connection the connector opens starts with.
struct ConnectSettings {
    // For the provider's Connect; 0xFFFFFFFF waits without limit.
    std::uint32_t connectTimeout = 0;
    // Below 2 the connection's requests run on the polling thread.
    std::uint8_t processorThreads = 0;
    // Milliseconds a proxy call waits for its reply; 0 without limit.
    std::uint32_t callTimeout = 0;
    bool useCallFlow = false;
};

struct UdsConnectSettings : ConnectSettings {
    static constexpr std::uint32_t kind = 0x91AA1748;
    string8_t path;
};

struct TcpConnectSettings : ConnectSettings {
    static constexpr std::uint32_t kind = 0xCB1FE1A1;
    // Numeric IPv4 or IPv6 text.
    string8_t host;
    std::uint16_t port = 0;
    // Plain TCP while `tls.reference.settings` is null.
    HeldSecureSettings tls{{nullptr, 0}, nullptr};
};

// What every connection a server accepts starts with.
struct ServerSettings {
    // Not used by the server.
    std::uint32_t reserved = 0;
    std::uint32_t callTimeout = 0;
    bool useCallFlow = false;
};

struct UdsServerSettings : ServerSettings {
    static constexpr std::uint32_t kind = 0xF827A8DE;
    string8_t path;
};

struct TcpServerEndpoint {
    // Numeric IPv4 or IPv6 text; empty: the IPv4 loopback address.
    string8_t host;
    std::uint16_t port = 0;
};

struct TcpServerSettings : ServerSettings {
    static constexpr std::uint32_t kind = 0x25EF0B7A;
    vector_t<TcpServerEndpoint> endpoints;
    std::uint16_t backlog = 0;
    // Plain TCP while `tls.reference.settings` is null.
    HeldSecureSettings tls{{nullptr, 0}, nullptr};
};

#if defined(__i386__)
static_assert(sizeof(SettingsRef) == 8);
static_assert(offsetof(ConnectSettings, processorThreads) == 4);
static_assert(offsetof(ConnectSettings, callTimeout) == 8);
static_assert(offsetof(ConnectSettings, useCallFlow) == 12);
static_assert(offsetof(ServerSettings, callTimeout) == 4);
static_assert(offsetof(ServerSettings, useCallFlow) == 8);
#endif

}  // namespace orx
