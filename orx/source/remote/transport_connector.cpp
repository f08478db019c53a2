/*
 * Turns connect settings into an open stream and then into a remoting channel on it. Connect
 * leaves it to OpenStream to check the settings, look up the provider and open the stream, then
 * takes the thread, time-out and call-flow values from the part both kinds share. The kind decides
 * which type the data pointer is cast to, so the two must match.
 */
#include "transport_connector.h"

#include "iremote_channel.h"
#include "remoting_settings.h"
#include "transport_connection.h"
#include "transport_provider_service.h"

namespace orx {

namespace {

// The provider takes the same 32 bits as a signed time-out, so 0xFFFFFFFF is its -1: no limit.
std::int32_t ProviderTimeout(std::uint32_t milliseconds)
{
    return static_cast<std::int32_t>(milliseconds);
}

TextRange RangeOf(const string8_t& text) { return {text.data(), text.data() + text.size()}; }

// Casts to the concrete type first, so that the conversion to the shared base finds its right
// address; null for an unknown kind.
const ConnectSettings* CommonPart(const SettingsRef* settings)
{
    switch (settings->kind) {
    case UdsConnectSettings::kind:
        return static_cast<const UdsConnectSettings*>(settings->data);
    case TcpConnectSettings::kind:
        return static_cast<const TcpConnectSettings*>(settings->data);
    default:
        return nullptr;
    }
}

}  // namespace

TransportConnector::TransportConnector(IServiceLocator* locator) : ObjectRootEx(locator) {}

result_t TransportConnector::OpenStream(const SettingsRef* settings, IStreamConnection** out)
{
    if (!out || !settings || !settings->data)
        return eInvalidArg;
    objptr_t<ITransportProvider> provider;
    const result_t found = LookUpTransportProvider(GetServiceLocator(), provider);
    if (Failed(found))
        return found;
    switch (settings->kind) {
    case UdsConnectSettings::kind: {
        const auto& uds = *static_cast<const UdsConnectSettings*>(settings->data);
        const TextRange path = RangeOf(uds.path);
        // Points at a local range over the settings' text, so it must not be used after this call.
        const TransportAddress address{&path, transport_address::kUnixPath, nullptr};
        return provider->Connect(&address, ProviderTimeout(uds.connectTimeout), out);
    }
    case TcpConnectSettings::kind: {
        const auto& tcp = *static_cast<const TcpConnectSettings*>(settings->data);
        // Holds the TLS object until the provider's Connect has returned.
        const objptr_t<IObject> holder(tcp.tls.holder);
        const IpAddress ip{tcp.host.data(), tcp.host.data() + tcp.host.size(), tcp.port, tcp.tls};
        const TransportAddress address{&ip, transport_address::kIp, nullptr};
        return provider->Connect(&address, ProviderTimeout(tcp.connectTimeout), out);
    }
    default:
        return eInvalidArg;
    }
}

result_t TransportConnector::Connect(const SettingsRef* settings, IRemoteChannel** out)
{
    // out is checked here because OpenStream sees only the local stream pointer.
    if (!out || !settings)
        return eInvalidArg;
    objptr_t<IStreamConnection> stream;
    const result_t opened = OpenStream(settings, stream.Ref());
    if (Failed(opened))
        return opened;
    // Needs no null test: OpenStream has already refused null data and other kinds.
    const ConnectSettings& common = *CommonPart(settings);
    return CreateTransportChannel(GetServiceLocator(), nullptr, stream.get(), nullptr,
                                  common.processorThreads, kMaximumQueueLength,
                                  common.callTimeout, common.useCallFlow, out);
}

}  // namespace orx
