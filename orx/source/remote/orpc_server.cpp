/*
 * Builds both remote-call servers on one base that owns the listening sockets, the core and the
 * transport provider. Creation allocates the server, picks a provider and lets Configure make the
 * core and open the listeners; nothing is accepted yet. Run or Start then sets the callback, lets
 * the core accept and makes it the receiver of the listeners. Shutting down goes the other way:
 * listeners are detached, accepting stops, channels close, and the core finishes its outstanding
 * closures last.
 */
#include "orpc_server.h"

#include <new>
#include <utility>

#include "orx/exception_mapping.h"
#include "orx/generic_object_factory.h"
#include "remoting_settings.h"
#include "transport_provider.h"
#include "transport_provider_service.h"

namespace orx {

namespace {

// A Unix-domain server listens with this backlog.
constexpr std::int32_t kUnixBacklog = 25;
// An endpoint without a host listens here: nothing beyond this host unless asked for.
constexpr char kDefaultHost[] = "127.0.0.1";

// The observer of a loop server's Run: a callback that answers 1 from OnIdle stops the loop.
class ServerLoopObserver : public ITransportLoopObserver, public ObjectRootEx<AllocatorStrategy> {
public:
    using Interfaces = InterfaceList<ITransportLoopObserver>;
    using CreationPolicy = LocatorObjectFactory;

    result_t OnLoop(ITransportProviderLoop* provider) override
    {
        if (callback_ && callback_->OnIdle() == 1)
            provider->Stop();
        return sOk;
    }

protected:
    ServerLoopObserver(IServiceLocator* locator, IORPCServerCallback* callback)
        : ObjectRootEx(locator), callback_(callback)
    {
    }
    ~ServerLoopObserver() = default;

private:
    objptr_t<IORPCServerCallback> callback_;
};

// The range borrows the string's characters, so the string must outlive every use of the range.
TextRange RangeOf(const string8_t& text) { return {text.data(), text.data() + text.size()}; }

// A server built by `construct` in a block of the locator's allocator, initialised by
// `initialize` and handed out with one reference; a failure to build it is traced as a
// construction exception, and a failed initialisation releases it again. Both give their code.
template <class Server, class Interface, class Construct, class Initialize>
result_t MakeServer(IServiceLocator* locator, Construct construct, Initialize initialize,
                    Interface** out) noexcept
{
    if (!out)
        return eInvalidArg;
    Server* server = nullptr;
    try {
        objptr_t<IAllocator> allocator;
        *allocator.Ref() = GetInterface<IAllocator>(locator);
        void* block = allocator->Alloc(static_cast<std::uint32_t>(sizeof(Server)));
        if (!block)
            throw std::bad_alloc();
        try {
            server = construct(block);
        } catch (...) {
            // The constructor did not finish, so no Release will ever free this block; it goes
            // back here before the outer handler traces the failure.
            allocator->Free(block);
            throw;
        }
    } catch (...) {
        return detail::TraceConstructionException(locator);
    }
    const result_t initialized = initialize(server);
    if (Failed(initialized)) {
        // The count starts at 1, so this Release takes it to 0 and destroys the server, with the
        // listeners it had already opened.
        static_cast<Interface*>(server)->Release();
        return initialized;
    }
    *out = server;
    return sOk;
}

}  // namespace

template <class Primary>
std::uint32_t ORPCServerBase<Primary>::Release()
{
    const std::uint32_t count = refs_.fetch_sub(1) - 1;
    if (count == 0) {
        objptr_t<IAllocator> allocator(this->GetAllocator());
        // The server has several bases, and this one need not start where the block does; the cast
        // finds the start of the complete object and needs it still alive, so it comes before the
        // destructor.
        void* block = dynamic_cast<void*>(this);
        this->~ORPCServerBase();
        allocator->Free(block);
    }
    return count;
}

template <class Primary>
result_t ORPCServerBase<Primary>::QueryInterface(iid_t iid, void** out)
{
    if (!out)
        return eInvalidArg;
    // IObject is answered through Primary, so that a caller comparing identities gets the same
    // pointer each time.
    if (iid == IObject::interface_id || iid == Primary::interface_id) {
        *out = static_cast<Primary*>(this);
    } else if (iid == IConnectionStatistics::interface_id) {
        *out = static_cast<IORPCServerStatistics*>(this);
    } else if (iid == IRequestProcessorLimits::interface_id && limits_facet_) {
        *out = limits_facet_;
    } else {
        *out = nullptr;
        return eNoInterface;
    }
    AddRef();
    return sOk;
}

template <class Primary>
ORPCServerBase<Primary>::~ORPCServerBase()
{
    // Listeners go first so that they announce nothing more to the core. The core is null when
    // Configure failed before storing it.
    listeners_.clear();
    if (core_)
        core_->CloseAllChannels();
    core_.reset();
    // For the loop server this is its last own reference to the provider: the loop_ member, which
    // holds the same one, was destroyed before this base destructor began.
    provider_.reset();
}

template <class Primary>
result_t ORPCServerBase<Primary>::GetStatistics(ConnectionStatistics* out)
{
    // No null check is needed: Create hands a server out only after Configure has stored the core.
    return core_->GetStatistics(out);
}

template <class Primary>
result_t ORPCServerBase<Primary>::GetLimits(ProcessorLimits* out)
{
    return core_->GetLimits(out);
}

template <class Primary>
result_t ORPCServerBase<Primary>::SetLimits(const ProcessorLimits* limits)
{
    return core_->SetLimits(limits);
}

template <class Primary>
result_t ORPCServerBase<Primary>::Listen(const TransportAddress& address, std::int32_t backlog)
{
    objptr_t<IStreamListener> listener;
    const result_t listening = provider_->Listen(&address, backlog, listener.Ref());
    if (Failed(listening))
        return listening;
    return CallGuarded([&] {
        listeners_.push_back(std::move(listener));
        return sOk;
    });
}

template <class Primary>
result_t ORPCServerBase<Primary>::Configure(const SettingsRef* settings,
                                            const ThreadBasedORPCServerFactorySettings& limits,
                                            ITransportProvider* provider)
{
    // The kind must be checked first, because it alone says which record the untyped data pointer
    // may be cast to.
    if (!settings || !settings->data ||
        (settings->kind != TcpServerSettings::kind && settings->kind != UdsServerSettings::kind))
        return eInvalidArg;
    // The pointer is cast to its real type before the common base, so the base part is found
    // wherever it lies in the record.
    const ServerSettings& common =
        settings->kind == TcpServerSettings::kind
            ? static_cast<const ServerSettings&>(
                  *static_cast<const TcpServerSettings*>(settings->data))
            : static_cast<const ServerSettings&>(
                  *static_cast<const UdsServerSettings*>(settings->data));
    provider_ = provider;
    objptr_t<ORPCServerCore> core;
    const result_t created = ORPCServerCore::Create(this->GetServiceLocator(), core.Ref());
    if (Failed(created))
        return created;
    const result_t configured =
        core->Configure({provider, limits.maxProcessorThreads, limits.maxRequestQueueLength,
                         limits.limitPerServer, common.callTimeout, common.useCallFlow});
    if (Failed(configured))
        return configured;
    core_ = std::move(core);
    // The core answers GetLimits only when it has a pool of its own, so success here decides
    // whether QueryInterface offers the limits interface; the values are discarded.
    ProcessorLimits probe;
    if (Succeeded(core_->GetLimits(&probe)))
        limits_facet_ = this;

    if (settings->kind == UdsServerSettings::kind) {
        const auto& uds = *static_cast<const UdsServerSettings*>(settings->data);
        const TextRange path = RangeOf(uds.path);
        return Listen({&path, transport_address::kUnixPath, nullptr}, kUnixBacklog);
    }
    const auto& tcp = *static_cast<const TcpServerSettings*>(settings->data);
    if (tcp.endpoints.empty())
        return eInvalidArg;
    // Keeps the TLS record alive while the loop below opens listeners with it.
    const objptr_t<IObject> holder(tcp.tls.holder);
    result_t result = sOk;
    for (const TcpServerEndpoint& endpoint : tcp.endpoints) {
        // The array size counts the terminating zero: 10 bytes minus 1 gives the 9 characters of
        // the address.
        const TextRange host =
            endpoint.host.empty() ? TextRange{kDefaultHost, kDefaultHost + sizeof(kDefaultHost) - 1}
                                  : RangeOf(endpoint.host);
        const IpAddress ip{host.begin, host.end, endpoint.port, tcp.tls};
        result = Listen({&ip, transport_address::kIp, nullptr}, tcp.backlog);
        if (Failed(result))
            return result;
    }
    return result;
}

template <class Primary>
result_t ORPCServerBase<Primary>::AttachListeners()
{
    result_t result = sOk;
    for (const objptr_t<IStreamListener>& listener : listeners_) {
        const result_t attached = listener->SetReceiver(core_.get());
        if (Failed(attached))
            result = attached;
    }
    return result;
}

template <class Primary>
void ORPCServerBase<Primary>::DetachListeners()
{
    for (const objptr_t<IStreamListener>& listener : listeners_)
        listener->SetReceiver(nullptr);
}

// The template's members are defined in this source file, so both versions are instantiated here
// for other files to link against.
template class ORPCServerBase<IORPCLoopServer>;
template class ORPCServerBase<IORPCServer>;

result_t ORPCLoopServer::Create(IServiceLocator* locator, const SettingsRef* settings,
                                const ThreadBasedORPCServerFactorySettings& limits,
                                IORPCLoopServer** out) noexcept
{
    return MakeServer<ORPCLoopServer>(
        locator, [&](void* block) { return new (block) ORPCLoopServer(locator); },
        [&](ORPCLoopServer* server) { return server->Initialize(settings, limits); }, out);
}

result_t ORPCLoopServer::Initialize(const SettingsRef* settings,
                                    const ThreadBasedORPCServerFactorySettings& limits)
{
    const result_t created = TransportProvider::CreationPolicy::CreateInstance<TransportProvider>(
        GetServiceLocator(), ITransportProviderLoop::interface_id,
        reinterpret_cast<void**>(loop_.Ref()));
    if (Failed(created))
        return created;
    // Stop from another thread, and the streams that the loop adds, wake its poll.
    const result_t woken = loop_->EnableWakeup();
    if (Failed(woken)) {
        loop_.reset();
        return woken;
    }
    return Configure(settings, limits, loop_.get());
}

result_t ORPCLoopServer::Run(IORPCServerCallback* callback, std::int32_t timeout_ms)
{
    return CallGuarded([&] {
        // Made before the core is touched, so a failed allocation leaves nothing to undo.
        objptr_t<ITransportLoopObserver> observer;
        *observer.Ref() = LocatorObjectFactory::New<ServerLoopObserver>(GetServiceLocator(),
                                                                        callback);
        // The callback is in place before accepting begins, so the first channel can already be
        // announced to it.
        core_->SetCallback(callback);
        core_->StartAccepting();
        const result_t attached = AttachListeners();
        if (Succeeded(attached))
            loop_->Run(observer.get(), timeout_ms);
        // These steps also run when attaching failed, as some listeners may have been attached.
        // StopAccepting waits for an accept in progress, so CloseAllChannels then finds its
        // channel in the list; StopProcessing comes last because it drops the callback that
        // closing still reports to.
        DetachListeners();
        core_->StopAccepting();
        core_->CloseAllChannels();
        core_->StopProcessing();
        // Run reports the outcome of attaching, not that of the loop.
        return attached;
    });
}

result_t ORPCServer::Create(IServiceLocator* locator, const SettingsRef* settings,
                            const ThreadBasedORPCServerFactorySettings& limits,
                            IORPCServer** out) noexcept
{
    return MakeServer<ORPCServer>(
        locator, [&](void* block) { return new (block) ORPCServer(locator); },
        [&](ORPCServer* server) { return server->Initialize(settings, limits); }, out);
}

result_t ORPCServer::Initialize(const SettingsRef* settings,
                                const ThreadBasedORPCServerFactorySettings& limits)
{
    objptr_t<ITransportProvider> provider;
    const result_t found = LookUpTransportProvider(GetServiceLocator(), provider);
    if (Failed(found))
        return found;
    return Configure(settings, limits, provider.get());
}

result_t ORPCServer::Start(IORPCServerCallback* callback)
{
    core_->SetCallback(callback);
    core_->StartAccepting();
    return AttachListeners();
}

result_t ORPCServer::Stop()
{
    // The listeners are detached but not closed, so a later Start can attach them again.
    DetachListeners();
    core_->StopAccepting();
    core_->CloseAllChannels();
    core_->StopProcessing();
    return sOk;
}

}  // namespace orx
