// A transport connection: one connected stream cut into frames, carrying numbered requests and
// their replies between two remoting peers. The object that callers hold; its reference count
// lives in its core (the stream's receiver), so that the core can tell whether it still lives.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "call_flow_manager.h"
#include "iasync_call_sender.h"
#include "ichannel_closure_observer.h"
#include "ihandle_source.h"
#include "iremote_channel.h"
#include "irequest_processor_limits.h"
#include "istream_connection.h"
#include "itransport_connection.h"
#include "orx/interface_list.h"
#include "orx/ithread_pool2.h"
#include "orx/object_root.h"
#include "orx/objptr.h"
#include "request_processor.h"

namespace orx {

class TransportConnectionCore;

// A complete remoting connection over `stream`: the transport connection, its remote channel
// and call dispatcher, started. `observer` (may be null) is told when the channel is torn down.
// Requests run on `executor` when given, else inline (fewer than two threads) or on a pool of
// `maximum_threads` threads; outgoing calls wait at most `call_timeout_ms` (0: no limit).
result_t CreateTransportChannel(IServiceLocator* locator, IChannelClosureObserver* observer,
                                IStreamConnection* stream, IThreadPool2* executor,
                                std::uint32_t maximum_threads, std::uint32_t maximum_queue_length,
                                std::uint32_t call_timeout_ms, bool use_call_flow,
                                IRemoteChannel** out);

class TransportConnection final : public ITransportConnection,
                                  public IAsyncCallSender,
                                  public IConnectionInfoSource,
                                  public IConnectionStatistics,
                                  public IRequestProcessorLimits,
                                  private ObjectRootEx<AllocatorTracerLocatorStrategy> {
public:
    // IRequestProcessorLimits only while the processor has limits.
    using Interfaces = InterfaceList<ITransportConnection, IAsyncCallSender, IConnectionInfoSource,
                                     IConnectionStatistics, IRequestProcessorLimits>;

    // The largest frame payload taken from a peer, unless the connection is set otherwise; a
    // longer announced length closes the connection before anything is allocated for it.
    static constexpr std::uint32_t kDefaultMaxFramePayload = 16u * 1024 * 1024;
    // The protocol version this side tells its peer when it takes part in call flow.
    static constexpr std::uint32_t kProtocolVersion = 2;

    // A connection with its core, one reference in *out.
    static result_t Create(IServiceLocator* locator, TransportConnection** out);

    // Counted in the core: 0 once the connection has gone.
    std::uint32_t AddRef() override;
    std::uint32_t Release() override;
    result_t QueryInterface(iid_t iid, void** out) override;

    result_t Start(IConnectionHandler* handler) override;
    result_t SendReceive(const void* request, std::uint32_t size,
                         vector_t<std::uint8_t>* reply) override;
    result_t Close() override;
    result_t BeginCall(std::uint32_t call_number_low, std::uint32_t call_number_high,
                       const ConstByteRange* request, vector_t<Variant>* call_values,
                       IAsyncCallCallback* callback) override;
    result_t CancelCall(std::uint32_t call_number_low, std::uint32_t call_number_high) override;
    result_t GetConnectionInfo(SerObjectPtr* record) override;
    result_t GetStatistics(ConnectionStatistics* out) override;
    result_t GetProcessorLimits(ProcessorLimits* out) override;
    result_t SetProcessorLimits(const ProcessorLimits* limits) override;
    result_t SetLimits(const ProcessorLimits* limits) override
    {
        return SetProcessorLimits(limits);
    }
    result_t GetLimits(ProcessorLimits* out) override { return GetProcessorLimits(out); }

    // Makes the request processor, traces the peer and publishes the stream; once only
    // (eInvalidState the second time).
    result_t AttachStream(IStreamConnection* stream, IThreadPool2* executor,
                          std::uint32_t maximum_threads, std::uint32_t maximum_queue_length,
                          std::uint32_t call_timeout_ms, bool use_call_flow);
    // Where outgoing call numbers come from (the channel's handle source).
    void SetNumberSource(IHandleSource* source);
    // The largest frame payload taken from the peer from the next frame on.
    void SetMaxFramePayload(std::uint32_t bytes);

private:
    friend class TransportConnectionCore;

    explicit TransportConnection(IServiceLocator* locator);
    ~TransportConnection();

    // The stream with one reference, or null once closed.
    objptr_t<IStreamConnection> TakeStream();
    // Sends one frame as one gather list: the header, then the pieces; eConnectionClosed
    // without a stream.
    result_t SendFrame(std::uint32_t kind, std::uint64_t call_number, const ConstByteRange* pieces,
                       std::uint32_t piece_count);
    result_t SendFrame(IStreamConnection* stream, std::uint32_t kind, std::uint64_t call_number,
                       const ConstByteRange* pieces, std::uint32_t piece_count);
    // The stream went (the peer closed it): drops it and traces the remote closure.
    void CloseRemote();
    // Drops the stream: true when there was one.
    bool DropStream();
    // The peer text of the "established" trace.
    void TraceEstablished(IStreamConnection* stream);

    objptr_t<TransportConnectionCore> core_;
    std::mutex stream_mutex_;
    objptr_t<IStreamConnection> stream_;
    bool stream_attached_ = false;
    objptr_t<IHandleSource> number_source_;
    std::unique_ptr<RequestProcessor> processor_;
    std::uint32_t call_timeout_ms_ = 0;
    CallFlowManager* call_flow_ = nullptr;
    std::atomic<std::uint32_t> peer_protocol_version_{1};
    bool limits_enabled_ = false;
};

}  // namespace orx
