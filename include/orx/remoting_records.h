// Settings and connection records of the remote-call layer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orx/basic_string.h"

namespace orx {

struct TransportProviderSettings {};

struct ThreadBasedORPCServerFactorySettings {
    std::uint32_t maxProcessorThreads = 8;
    std::uint32_t maxRequestQueueLength = 10000;
    bool limitPerServer = false;
};

// The common part of the connection records.
struct TransportConnectionInfo {};

// Default construction gives empty strings without an allocator and ports 0; copies share each
// source string's allocator.
struct TcpTransportConnectionInfo : TransportConnectionInfo {
    string8_t localAddress;
    std::uint16_t localPort = 0;
    string8_t remoteAddress;
    std::uint16_t remotePort = 0;
};

struct UdsTransportConnectionInfo : TransportConnectionInfo {
    string8_t path;
};

#if defined(__i386__)
static_assert(sizeof(ThreadBasedORPCServerFactorySettings) == 12);
static_assert(sizeof(TcpTransportConnectionInfo) == 72);
static_assert(offsetof(TcpTransportConnectionInfo, localPort) == 32);
static_assert(offsetof(TcpTransportConnectionInfo, remoteAddress) == 36);
static_assert(offsetof(TcpTransportConnectionInfo, remotePort) == 68);
static_assert(sizeof(UdsTransportConnectionInfo) == 32);
#endif

}  // namespace orx
