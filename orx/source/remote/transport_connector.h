// The connector (class 0x176E6A5F): opens a stream to a Unix-domain or TCP peer through the
// transport provider of its service locator and builds a complete remoting connection on it.
#pragma once

#include <cstdint>

#include "itransport_connector.h"
#include "orx/interface_list.h"
#include "orx/object.h"
#include "orx/object_root.h"

namespace orx {

class TransportConnector : public ITransportConnector,
                           public ObjectRootEx<AllocatorLocatorStrategy> {
public:
    static constexpr clsid_t class_id = 0x176E6A5F;
    // The request queue of every connection it makes.
    static constexpr std::uint32_t kMaximumQueueLength = 10000;

    using Interfaces = InterfaceList<ITransportConnector>;
    using CreationPolicy = LocatorObjectFactory;

    // eInvalidArg for a null out or a kind other than the two; the provider's, the stream's
    // or the connection's failure as it is.
    result_t Connect(const SettingsRef* settings, IRemoteChannel** out) override;
    result_t OpenStream(const SettingsRef* settings, IStreamConnection** out) override;

protected:
    // A locator without an allocator throws GetInterfaceException.
    explicit TransportConnector(IServiceLocator* locator);
    ~TransportConnector() = default;
};

}  // namespace orx
