// Remoting connections over streams that the caller opened itself: the connector's second step
// alone. No class id makes it; StreamChannelFactory::Create does.
#pragma once

#include "istream_channel_factory.h"
#include "orx/interface_list.h"
#include "orx/object.h"
#include "orx/object_root.h"

namespace orx {

class StreamChannelFactory : public IStreamChannelFactory,
                             public ObjectRootEx<AllocatorTracerLocatorStrategy> {
public:
    using Interfaces = InterfaceList<IStreamChannelFactory>;
    using CreationPolicy = LocatorObjectFactory;

    // A factory of the locator's services, with one reference.
    static result_t Create(IServiceLocator* locator, IStreamChannelFactory** out);

    result_t CreateChannel(IStreamConnection* stream, std::uint8_t processor_threads,
                           IRemoteChannel** out) override;

protected:
    explicit StreamChannelFactory(IServiceLocator* locator);
    ~StreamChannelFactory() = default;
};

}  // namespace orx
