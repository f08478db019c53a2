// The remote-call server: a factory of servers, the loop server that polls on the caller's
// thread, the service server on the locator's transport provider, and the callback through which
// the user sees the server's channels.
#pragma once

#include <cstdint>

#include "iconnection_statistics.h"
#include "orx/iobject.h"
#include "orx/remoting_records.h"
#include "request_processor.h"

namespace orx {

class IRemoteChannel;
struct SettingsRef;

// Supplied by the user; answered for id 0 only.
class IORPCServerCallback : public IObject {
public:
    // 1 asks a loop server to stop; asked before the first poll and after every poll.
    virtual result_t OnIdle() = 0;
    // On the transport's polling thread, before the channel has served a request: the place to
    // give the channel the locator it exports to its peer.
    virtual result_t OnChannelOpened(IRemoteChannel* channel) = 0;
    virtual result_t OnChannelClosed(IRemoteChannel* channel) = 0;

protected:
    ~IORPCServerCallback() = default;
};

class IORPCLoopServer : public IObject {
public:
    static constexpr iid_t interface_id = 0x0F5E5099;

    // Accepts and serves on this thread, each poll pass waiting at most `timeout_ms`, until the
    // callback's OnIdle answers 1; then closes every channel. 0, or the last failure of
    // attaching the listeners.
    virtual result_t Run(IORPCServerCallback* callback, std::int32_t timeout_ms) = 0;

protected:
    ~IORPCLoopServer() = default;
};

class IORPCServer : public IObject {
public:
    static constexpr iid_t interface_id = 0x0F4CFA50;

    // Accepts on the provider's thread from now on: 0 or the last failure of attaching the
    // listeners.
    virtual result_t Start(IORPCServerCallback* callback) = 0;
    // Stops accepting and closes every channel; 0.
    virtual result_t Stop() = 0;

protected:
    ~IORPCServer() = default;
};

// The statistics facet of a server (answered under IConnectionStatistics): the totals of its
// channels, counter 0 the server's age in whole seconds.
class IORPCServerStatistics : public IConnectionStatistics {
public:
    // eNotSupported without a per-server pool.
    virtual result_t GetLimits(ProcessorLimits* out) = 0;
    virtual result_t SetLimits(const ProcessorLimits* limits) = 0;

protected:
    ~IORPCServerStatistics() = default;
};

class IORPCServerFactorySettings : public IObject {
public:
    static constexpr iid_t interface_id = 0xC4B24B2E;

    // Applies to servers created afterwards; null changes nothing. 0.
    virtual result_t SetSettings(const ThreadBasedORPCServerFactorySettings* settings) = 0;

protected:
    ~IORPCServerFactorySettings() = default;
};

class IORPCServerFactory : public IObject {
public:
    static constexpr iid_t interface_id = 0xEFB988D9;

    // A server listening on the endpoints of `settings` (UdsServerSettings or
    // TcpServerSettings), not accepting yet.
    virtual result_t CreateLoopServer(const SettingsRef* settings, IORPCLoopServer** out) = 0;
    virtual result_t CreateServer(const SettingsRef* settings, IORPCServer** out) = 0;
    virtual result_t SetSettings(const ThreadBasedORPCServerFactorySettings* settings) = 0;

protected:
    ~IORPCServerFactory() = default;
};

}  // namespace orx
