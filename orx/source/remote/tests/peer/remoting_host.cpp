/*
 * Builds the remote-call environment in one pass: the root locator first, then the services
 * registered in it, after which connectors and server factories are made against that locator.
 * Set-up results are gathered by Step instead of being thrown, so status() has to be looked at
 * after construction. The root or the provider can be null after a failed set-up, which the
 * destructor allows for. Tear-down runs the other way round, provider before root.
 */
#include "remoting_host.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "orx/iobject_factory.h"
#include "orx/ips_factory_registry.h"
#include "orx/iservice_registry.h"
#include "orx/service_lookup.h"
#include "orx/vector.h"
#include "remoting_get_object_factory.h"
#include "remoting_services_get_object_factory.h"
#include "root_service_locator.h"
#include "thread_based_orpc_server_factory.h"
#include "threaded_transport_provider.h"
#include "transport_connector.h"

namespace remote_peer {

using orx::objptr_t;

// A failure in either step leaves the pointer null and its code is not passed on, so callers test
// the pointer.
template <class I>
objptr_t<I> MakeRemotingObject(orx::IServiceLocator* locator, orx::clsid_t class_id)
{
    objptr_t<orx::IObjectFactory> factory;
    objptr_t<I> made;
    if (orx::Succeeded(orx::RemotingServicesGetObjectFactory(locator, class_id, factory.Ref())))
        factory->CreateInstance(locator, I::interface_id, reinterpret_cast<void**>(made.Ref()));
    return made;
}

// The template's body is in this source file and not in the header, so an interface that another
// file asks for needs its instantiation here, or the link fails.
template objptr_t<orx::ITransportConnector> MakeRemotingObject(orx::IServiceLocator*,
                                                              orx::clsid_t);
template objptr_t<orx::IORPCServerFactory> MakeRemotingObject(orx::IServiceLocator*,
                                                             orx::clsid_t);
template objptr_t<orx::ITransportProviderThread> MakeRemotingObject(orx::IServiceLocator*,
                                                                   orx::clsid_t);
template objptr_t<orx::ITransportProviderLoop> MakeRemotingObject(orx::IServiceLocator*,
                                                                 orx::clsid_t);

std::uint16_t FreeLoopbackPort()
{
    const int descriptor = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    std::uint16_t port = 0;
    // Binding to port 0 makes the system choose a port, which getsockname then reads back; if
    // either call fails the answer stays 0.
    if (bind(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
        getsockname(descriptor, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    close(descriptor);
    return port;
}

RemotingHost::RemotingHost(orx::ISecureLogicFactory* secure)
{
    objptr_t<orx::IObjectFactory> factory;
    // No locator exists yet to pass along, so the root's own factory is asked for with null.
    Step(orx::RootLocatorGetObjectFactory(nullptr, 0x27C14243, factory.Ref()));
    if (factory) {
        Step(factory->CreateInstance(nullptr, orx::IRootServiceLocator::interface_id,
                                     reinterpret_cast<void**>(root_.Ref())));
    }
    if (!root_)
        return;
    RegisterProxyStubFactories();
    provider_ = MakeRemotingObject<orx::ITransportProviderThread>(
        root_.get(), orx::ThreadedTransportProvider::class_id);
    // MakeRemotingObject returns no code, so a general failure is recorded here; Step keeps an
    // earlier one if there was one.
    if (!provider_) {
        Step(orx::eUnexpected);
        return;
    }
    RegisterService(orx::ThreadedTransportProvider::class_id,
                    orx::ITransportProviderService::service_id, provider_.get());
    if (secure)
        RegisterService(0x5EC0DE00, orx::ISecureLogicFactory::service_id, secure);
}

RemotingHost::~RemotingHost()
{
    if (provider_)
        provider_->Shutdown();
    // The host lets go of its own reference before it shuts down the root that the provider was
    // made with.
    provider_.reset();
    if (root_)
        root_->Shutdown();
}

void RemotingHost::Step(orx::result_t result)
{
    // If the factory table fails with one code and the registry look-up with another, status_
    // keeps the first.
    if (orx::Failed(result) && orx::Succeeded(status_))
        status_ = result;
}

void RemotingHost::RegisterService(orx::clsid_t class_id, orx::iid_t service_id,
                                   orx::IObject* object)
{
    objptr_t<orx::IServiceRegistry> registry;
    Step(orx::LookUpService(root_.get(), registry));
    // The two pointers mark a half-open range that holds just the one service id.
    if (registry)
        Step(registry->RegisterService(class_id, &service_id, &service_id + 1, object));
}

void RemotingHost::RegisterProxyStubFactories()
{
    objptr_t<orx::IObjectFactory> factory;
    Step(orx::RemotingGetObjectFactory(root_.get(), 0x2839FB5E, factory.Ref()));
    objptr_t<orx::IFactoryTable> table;
    if (factory) {
        Step(factory->CreateInstance(root_.get(), orx::IPSFactoryRegistry::interface_id,
                                     reinterpret_cast<void**>(table.Ref())));
    }
    // The table made above lists the factories; this registry, found through the root, is the one
    // that receives them.
    objptr_t<orx::IPSFactoryRegistry> registry;
    Step(orx::LookUpService(root_.get(), registry));
    if (!table || !registry)
        return;
    orx::vector_t<std::uint32_t> ids;
    Step(table->GetFactoryIds(&ids));
    for (std::uint32_t id : ids) {
        objptr_t<orx::IObject> one;
        // An id that fails is recorded by Step, and the loop goes on with the rest.
        Step(table->GetFactory(id, one.Ref()));
        if (one)
            Step(registry->RegisterFactory(id, one.get()));
    }
}

objptr_t<orx::ITransportConnector> RemotingHost::MakeConnector() const
{
    return MakeRemotingObject<orx::ITransportConnector>(root_.get(),
                                                        orx::TransportConnector::class_id);
}

objptr_t<orx::IORPCServerFactory> RemotingHost::MakeServerFactory() const
{
    return MakeRemotingObject<orx::IORPCServerFactory>(
        root_.get(), orx::ThreadBasedORPCServerFactory::class_id);
}

}  // namespace remote_peer
