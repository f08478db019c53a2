/*
 * Turns a stream that is already open into a remoting channel by one call of
 * CreateTransportChannel, made with the factory's own service locator; the thread count is passed
 * on unchanged and the queue length is fixed at the connector's maximum.
 */
#include "stream_channel_factory.h"

#include "transport_connection.h"
#include "transport_connector.h"

namespace orx {

StreamChannelFactory::StreamChannelFactory(IServiceLocator* locator) : ObjectRootEx(locator) {}

result_t StreamChannelFactory::Create(IServiceLocator* locator, IStreamChannelFactory** out)
{
    return LocatorObjectFactory::CreateInstance<StreamChannelFactory>(
        locator, IObject::interface_id, reinterpret_cast<void**>(out));
}

result_t StreamChannelFactory::CreateChannel(IStreamConnection* stream,
                                             std::uint8_t processor_threads, IRemoteChannel** out)
{
    return CreateTransportChannel(GetServiceLocator(), nullptr, stream, nullptr, processor_threads,
                                  TransportConnector::kMaximumQueueLength, 0, false, out);
}

}  // namespace orx
