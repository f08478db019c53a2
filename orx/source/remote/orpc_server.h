// The two kinds of remote-call server. Both open their listeners when they are made and accept
// only once started: the loop server on a private transport provider that it polls on the
// caller's thread inside Run, the service server on the locator's transport provider, whose
// loop runs elsewhere.
#pragma once

#include <atomic>
#include <cstdint>

#include "iorpc_server.h"
#include "irequest_processor_limits.h"
#include "istream_listener.h"
#include "itransport_provider.h"
#include "orpc_server_core.h"
#include "orx/module_object_count.h"
#include "orx/object_root.h"
#include "orx/objptr.h"
#include "orx/vector.h"

namespace orx {

struct SettingsRef;

// What both kinds share: the listeners, the core and the statistics and limits facets.
template <class Primary>
class ORPCServerBase : private detail::ObjectModuleAutoLock,
                       public Primary,
                       public IORPCServerStatistics,
                       public IRequestProcessorLimits,
                       protected ObjectRootEx<AllocatorLocatorStrategy> {
public:
    std::uint32_t AddRef() override { return refs_.fetch_add(1) + 1; }
    std::uint32_t Release() override;
    // The primary interface for 0; the statistics facet; the limits facet only with a
    // per-server pool.
    result_t QueryInterface(iid_t iid, void** out) override;

    result_t GetStatistics(ConnectionStatistics* out) override;
    result_t GetLimits(ProcessorLimits* out) override;
    result_t SetLimits(const ProcessorLimits* limits) override;

protected:
    explicit ORPCServerBase(IServiceLocator* locator) : ObjectRootEx(locator), listeners_(nullptr)
    {
    }
    // Releases the listeners, closes every channel and lets the core and the provider go.
    virtual ~ORPCServerBase();

    // The core over `provider` (kept), then the listeners of `settings`: eInvalidArg for a
    // kind other than the two or no TCP endpoint; the core's or the first failing listener's
    // failure (the listeners opened before it stay).
    result_t Configure(const SettingsRef* settings,
                       const ThreadBasedORPCServerFactorySettings& limits,
                       ITransportProvider* provider);
    // The core as every listener's accept receiver: 0 or the last failure.
    result_t AttachListeners();
    void DetachListeners();

    vector_t<objptr_t<IStreamListener>> listeners_;
    objptr_t<ORPCServerCore> core_;
    objptr_t<ITransportProvider> provider_;

private:
    result_t Listen(const TransportAddress& address, std::int32_t backlog);

    IRequestProcessorLimits* limits_facet_ = nullptr;
    std::atomic<std::uint32_t> refs_{1};
};

class ORPCLoopServer final : public ORPCServerBase<IORPCLoopServer> {
public:
    // Made through the locator's allocator with a private caller-driven provider; one
    // reference in *out. Construction failures are traced.
    static result_t Create(IServiceLocator* locator, const SettingsRef* settings,
                           const ThreadBasedORPCServerFactorySettings& limits,
                           IORPCLoopServer** out) noexcept;

    result_t Run(IORPCServerCallback* callback, std::int32_t timeout_ms) override;

private:
    explicit ORPCLoopServer(IServiceLocator* locator) : ORPCServerBase(locator) {}
    ~ORPCLoopServer() override = default;

    result_t Initialize(const SettingsRef* settings,
                        const ThreadBasedORPCServerFactorySettings& limits);

    objptr_t<ITransportProviderLoop> loop_;
};

class ORPCServer final : public ORPCServerBase<IORPCServer> {
public:
    // Made through the locator's allocator over the locator's transport provider; one
    // reference in *out. Construction failures are traced.
    static result_t Create(IServiceLocator* locator, const SettingsRef* settings,
                           const ThreadBasedORPCServerFactorySettings& limits,
                           IORPCServer** out) noexcept;

    result_t Start(IORPCServerCallback* callback) override;
    result_t Stop() override;

private:
    explicit ORPCServer(IServiceLocator* locator) : ORPCServerBase(locator) {}
    ~ORPCServer() override = default;

    result_t Initialize(const SettingsRef* settings,
                        const ThreadBasedORPCServerFactorySettings& limits);
};

}  // namespace orx
