// A process's remote-call set-up as a host makes it: the root service locator, the proxy/stub
// factories of the remotable interfaces registered in its registry, a threaded transport
// provider registered as the transport provider service and, when given, a secure-logic
// factory as the secure-logic service. Shared by the tests and the test server program.
#pragma once

#include <cstdint>

#include "iorpc_server.h"
#include "itransport_connector.h"
#include "itransport_provider.h"
#include "orx/iroot_service_locator.h"
#include "orx/isecure_transport.h"
#include "orx/objptr.h"

namespace remote_peer {

class RemotingHost {
public:
    // `secure` (may be null) must outlive the host.
    explicit RemotingHost(orx::ISecureLogicFactory* secure = nullptr);
    RemotingHost(const RemotingHost&) = delete;
    RemotingHost& operator=(const RemotingHost&) = delete;
    // Shuts the provider down (closing its streams), then the locator.
    ~RemotingHost();

    // The first failure of the set-up, else 0.
    orx::result_t status() const { return status_; }
    orx::IServiceLocator* locator() const { return root_.get(); }

    // Made by class id through the remote-call services' class switch.
    orx::objptr_t<orx::ITransportConnector> MakeConnector() const;
    orx::objptr_t<orx::IORPCServerFactory> MakeServerFactory() const;

private:
    void Step(orx::result_t result);
    void RegisterService(orx::clsid_t class_id, orx::iid_t service_id, orx::IObject* object);
    void RegisterProxyStubFactories();

    orx::result_t status_ = orx::sOk;
    orx::objptr_t<orx::IRootServiceLocator> root_;
    orx::objptr_t<orx::ITransportProviderThread> provider_;
};

// A TCP port on 127.0.0.1 that was free a moment ago (bound to port 0, read, let go).
std::uint16_t FreeLoopbackPort();

// An object of the remote-call services' class switch, as interface I.
template <class I>
orx::objptr_t<I> MakeRemotingObject(orx::IServiceLocator* locator, orx::clsid_t class_id);

}  // namespace remote_peer
