// The caller-driven transport provider: the thread that calls RunOnce or Run runs every callback
// of its streams. Two class ids make it.
#pragma once

#include <cstdint>

#include "itransport_provider.h"
#include "orx/interface_list.h"
#include "orx/ishutdown.h"
#include "orx/object.h"
#include "transport_provider_core.h"

namespace orx {

class TransportProvider : public ITransportProviderLoop,
                          public IShutdown,
                          public ITransportProviderService,
                          public IWakeupSource,
                          public TransportProviderCore {
public:
    static constexpr clsid_t class_id = 0xCF544F63;
    static constexpr clsid_t second_class_id = 0xE6826D25;

    using Interfaces = InterfaceList<ITransportProviderLoop, ITransportProvider, IShutdown,
                                     ITransportProviderService, IWakeupSource>;
    using CreationPolicy = SimpleObjectFactory;

    result_t Connect(const TransportAddress* address, std::int32_t timeout_ms,
                     IStreamConnection** out) override;
    result_t Listen(const TransportAddress* address, std::int32_t backlog,
                    IStreamListener** out) override;
    result_t RunOnce(std::int32_t timeout_ms) override;
    result_t Run(ITransportLoopObserver* observer, std::int32_t timeout_ms) override;
    // Wakes the loop when EnableWakeup ran, else it ends when its poll returns by itself.
    result_t Stop() override;
    result_t Shutdown() override;
    result_t EnableWakeup() override;

protected:
    explicit TransportProvider(IServiceLocator* locator);
    ~TransportProvider();
};

}  // namespace orx
