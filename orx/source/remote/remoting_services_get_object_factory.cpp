/*
 * Maps class ids to object factories for the remote-call services through one constant table. A
 * request passes the table, the locator and the wanted id to the shared table lookup, whose result
 * is returned unchanged.
 */
#include "remoting_services_get_object_factory.h"

#include "orx/class_table.h"
#include "local_ps_factory_registry.h"
#include "remote_channel.h"
#include "stub_registry_factory.h"
#include "thread_based_orpc_server_factory.h"
#include "threaded_transport_provider.h"
#include "transport_connector.h"
#include "transport_provider.h"

namespace orx {

namespace {

// One row for each id, not for each class: TransportProvider has two rows because it answers to
// two ids. A new service can be reached through the function below only once it has a row here.
constexpr ClassRow kRemotingServiceClasses[] = {
    ClassRowOf<TransportProvider>(TransportProvider::class_id),
    ClassRowOf<TransportProvider>(TransportProvider::second_class_id),
    ClassRowOf<ThreadedTransportProvider>(ThreadedTransportProvider::class_id),
    ClassRowOf<TransportConnector>(TransportConnector::class_id),
    ClassRowOf<ThreadBasedORPCServerFactory>(ThreadBasedORPCServerFactory::class_id),
    ClassRowOf<StubRegistryFactory>(StubRegistryFactory::class_id),
    ClassRowOf<LocalPSFactoryRegistry>(LocalPSFactoryRegistry::class_id),
    ClassRowOf<RemoteChannel>(RemoteChannel::class_id),
};

}  // namespace

result_t RemotingServicesGetObjectFactory(IServiceLocator* locator, clsid_t class_id,
                                          IObjectFactory** out) noexcept
{
    return AskClassTable(kRemotingServiceClasses, locator, class_id, out);
}

}  // namespace orx
