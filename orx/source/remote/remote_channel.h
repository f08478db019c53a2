// The remote channel of a connection: the object that proxies call through. It frames calls and
// release notices into requests of its transport, fetches the peer's service locator, sends
// asynchronous calls, reports connection information, statistics and limits, and closes the
// connection. Its reference count lives in its call dispatcher.
#pragma once

#include <cstdint>
#include <mutex>

#include "handle_source.h"
#include "iasync_call_sender.h"
#include "ichannel_closure_observer.h"
#include "iconnection_statistics.h"
#include "iexported_locator.h"
#include "iremote_channel.h"
#include "irequest_processor_limits.h"
#include "istream_connection.h"
#include "itransport_connection.h"
#include "orx/interface_list.h"
#include "orx/object_root.h"
#include "orx/objptr.h"
#include "stub_registry.h"

namespace orx {

class RemoteCallDispatcher;

// The class factory's creation: the dispatcher, then the channel, linked.
struct RemoteChannelCreation {
    template <class T>
    static result_t CreateInstance(IServiceLocator* locator, iid_t iid, void** out) noexcept
    {
        return T::CreateInstance(locator, iid, out);
    }
};

class RemoteChannel final : public IRemoteChannel,
                            public IConnectionInfoSource,
                            public IConnectionStatistics,
                            public IRequestProcessorLimits,
                            public IExportedLocator,
                            private ObjectRootEx<AllocatorTracerLocatorStrategy> {
public:
    static constexpr clsid_t class_id = 0xF848DF32;
    // A second id of IRemoteChannel.
    static constexpr iid_t kRemoteChannelAlias = 0xADEA97E7;
    using CreationPolicy = RemoteChannelCreation;
    // Answered besides the stub registry (ids 0 and IStubRegistry); IRequestProcessorLimits
    // only while the transport has limits.
    using Interfaces =
        InterfaceList<IRemoteChannel, InterfaceAlias<kRemoteChannelAlias, IRemoteChannel>,
                      IConnectionInfoSource, IConnectionStatistics, IRequestProcessorLimits,
                      IExportedLocator>;

    // A channel with its dispatcher, one reference in *out.
    static result_t Create(IServiceLocator* locator, RemoteChannel** out);
    // Create, then the channel's interface `iid` in *out.
    static result_t CreateInstance(IServiceLocator* locator, iid_t iid, void** out) noexcept;

    // Counted in the dispatcher: 0 once the channel has gone.
    std::uint32_t AddRef() override;
    std::uint32_t Release() override;
    // 0 and IStubRegistry give the connection's stub registry (another object).
    result_t QueryInterface(iid_t iid, void** out) override;

    // AttachTransport with no observer, then StartTransport.
    result_t Attach(ITransportConnection* transport) override;
    result_t GetRemoteServiceLocator(IServiceLocator** out) override;
    result_t SendReceive(std::uint32_t handle_low, std::uint32_t handle_high,
                         std::uint16_t method_id, std::uint32_t request_size,
                         const std::uint8_t* request, vector_t<std::uint8_t>* reply) override;
    result_t ReleaseRemoteStub(std::uint32_t handle_low, std::uint32_t handle_high,
                               std::uint32_t count) override;
    result_t Close() override;
    result_t SendReceiveAsync(std::uintptr_t caller_word1, std::uintptr_t caller_word2,
                              std::uint32_t handle_low, std::uint32_t handle_high,
                              std::uint16_t method_id, const ConstByteRange* request,
                              IRemoteCallCallback* callback, RemoteAsyncCall** out) override;

    result_t GetConnectionInfo(SerObjectPtr* record) override;
    result_t GetStatistics(ConnectionStatistics* out) override;
    result_t SetLimits(const ProcessorLimits* limits) override;
    result_t GetLimits(ProcessorLimits* out) override;
    result_t SetExportedLocator(IServiceLocator* locator) override;

    // Gives the channel its handle source and stub registry and takes the transport (once);
    // `observer` (may be null) is told of the teardown.
    result_t AttachTransport(ITransportConnection* transport, IChannelClosureObserver* observer);
    // Starts the transport with the dispatcher as its handler.
    result_t StartTransport();
    // The connection's numbers (null before AttachTransport).
    IHandleSource* handle_source() const { return handle_source_.get(); }

private:
    friend class RemoteCallDispatcher;

    RemoteChannel(IServiceLocator* locator, RemoteCallDispatcher* dispatcher);
    ~RemoteChannel();

    // The transport pieces with one reference, null when torn down.
    objptr_t<ITransportConnection> TakeTransport();
    objptr_t<IAsyncCallSender> TakeSender();
    objptr_t<StubRegistry> TakeStubRegistry();
    // The transport's limits while the transport is there.
    objptr_t<IRequestProcessorLimits> TakeLimits();
    // Drops the transport: closes the stub registry and tells the observer. Once.
    void TearDown();
    // The transport's own counters (requests queued and dispatched, queue time), into `out`;
    // a transport without statistics leaves them as they are.
    static result_t ReadTransportCounters(ITransportConnection* transport,
                                          ConnectionStatistics* out);

    RemoteCallDispatcher* const dispatcher_;
    std::mutex transport_mutex_;
    objptr_t<ITransportConnection> closing_transport_;
    objptr_t<ITransportConnection> call_transport_;
    objptr_t<IAsyncCallSender> sender_;
    objptr_t<StubRegistry> stub_registry_;
    objptr_t<HandleSource> handle_source_;
    objptr_t<IChannelClosureObserver> observer_;
    objptr_t<IRequestProcessorLimits> limits_;
    // The transport's counters as they were when it was dropped, so that they outlive it.
    ConnectionStatistics transport_counters_at_close_{};
};

}  // namespace orx
