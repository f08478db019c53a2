/*
 * Ties a stream to a core that receives its frames and to a processor for the requests.
 * AttachStream makes the processor and stores the stream; Start then sets the handler and makes
 * the core the stream's receiver, so it fails before an attach. stream_mutex_ guards stream_ and
 * stream_attached_, and is released before the stream itself is called. Local and remote closing
 * both swap stream_ out, so just one of them finds it and traces the end. CreateTransportChannel
 * runs the whole sequence and undoes it on failure.
 */
#include "transport_connection.h"

#include <utility>

#include "orx/exception_mapping.h"
#include "orx/interface_list.h"
#include "orx/meta_info_catalogue.h"
#include "orx/module_object_count.h"
#include "orx/query_interface_cast.h"
#include "orx/remoting_records.h"
#include "orx/trace_message.h"
#include "orx/trace_operands.h"
#include "remote_channel.h"
#include "transport_connection_core.h"
#include "wire_words.h"

namespace orx {

TransportConnection::TransportConnection(IServiceLocator* locator) : ObjectRootEx(locator)
{
    // Counted in the body, once the base and members are built: a construction that throws earlier
    // is not counted, and its destructor does not run to subtract it.
    IncrementModuleObjectCount();
}

TransportConnection::~TransportConnection()
{
    objptr_t<IStreamConnection> stream;
    {
        // The lock covers the swap alone; the stream is called and released outside it.
        std::lock_guard<std::mutex> lock(stream_mutex_);
        stream.swap(stream_);
    }
    // A stream that lives on no longer feeds this connection's core.
    if (stream)
        stream->SetReceiver(nullptr);
    // Calls still pending end before the processor that would deliver them goes.
    core_->OnClosed(0);
    if (processor_)
        processor_->Stop();
    processor_.reset();
    // Pairs with the Acquire in AttachStream; call_flow_ stays unset when call flow was not asked
    // for.
    if (call_flow_)
        CallFlowManager::Release();
    DecrementModuleObjectCount();
}

result_t TransportConnection::Create(IServiceLocator* locator, TransportConnection** out)
{
    if (!out)
        return eInvalidArg;
    *out = nullptr;
    objptr_t<TransportConnectionCore> core;
    TransportConnection* made = nullptr;
    try {
        *core.Ref() = LocatorObjectFactory::New<TransportConnectionCore>(locator);
        // If this throws, the core made above is released by its own pointer.
        made = new TransportConnection(locator);
    } catch (...) {
        return detail::TraceConstructionException(locator);
    }
    // AddRef, Release and the destructor use core_ without a null check, so the core is linked and
    // stored before the connection is handed out.
    core->LinkOwner(made);
    made->core_.swap(core);
    *out = made;
    return sOk;
}

// The connection's reference count is kept in the core; the Release that brings it to 0 deletes
// the connection.
std::uint32_t TransportConnection::AddRef() { return core_->AddOwnerReference(); }

std::uint32_t TransportConnection::Release()
{
    const std::uint32_t count = core_->ReleaseOwnerReference();
    if (count == 0)
        delete this;
    return count;
}

result_t TransportConnection::QueryInterface(iid_t iid, void** out)
{
    // The limits interface is hidden until AttachStream has found a processor that can report its
    // limits.
    if (iid == IRequestProcessorLimits::interface_id && !limits_enabled_) {
        if (out)
            *out = nullptr;
        return out ? eNoInterface : eInvalidArg;
    }
    return detail::QueryListedInterface<Interfaces>(this, iid, out, detail::OnMiss::kClearOut);
}

// Returns a counted reference and leaves stream_ in place, so a caller can use the stream without
// the lock even if another thread closes the connection meanwhile.
objptr_t<IStreamConnection> TransportConnection::TakeStream()
{
    std::lock_guard<std::mutex> lock(stream_mutex_);
    return stream_;
}

// True only for the call that actually removed the stream, which lets CloseRemote trace a single
// time.
bool TransportConnection::DropStream()
{
    objptr_t<IStreamConnection> stream;
    {
        std::lock_guard<std::mutex> lock(stream_mutex_);
        stream.swap(stream_);
    }
    if (!stream)
        return false;
    stream->SetReceiver(nullptr);
    return true;
}

void TransportConnection::SetNumberSource(IHandleSource* source) { number_source_ = source; }

void TransportConnection::SetMaxFramePayload(std::uint32_t bytes)
{
    core_->set_max_frame_payload(bytes);
}

void TransportConnection::TraceEstablished(IStreamConnection* stream)
{
    SerObjectPtr record;
    objptr_t<IConnectionInfoSource> source;
    const bool known = Succeeded(QueryInterfaceInto(stream, source)) &&
                       Succeeded(source->GetConnectionInfo(&record)) && !record.empty();
    const AddressText id(this);
    if (!known) {
        // The descriptor decides which record type the casts below may assume; a record of another
        // type is only reported as unknown.
        ORX_TRACE(GetTracer(), kTraceInfo)
            << "New transport connection " << id << " established with addr not avialable";
    } else if (record.descriptor() == DescriptorOf<UdsTransportConnectionInfo>()) {
        const auto* info = static_cast<const UdsTransportConnectionInfo*>(record.get());
        ORX_TRACE(GetTracer(), kTraceInfo)
            << "New transport connection " << id << " established with '" << info->path << "'";
    } else if (record.descriptor() == DescriptorOf<TcpTransportConnectionInfo>()) {
        const auto* info = static_cast<const TcpTransportConnectionInfo*>(record.get());
        ORX_TRACE(GetTracer(), kTraceInfo)
            << "New transport connection " << id << " established with remote: '"
            << info->remoteAddress << ":" << std::uint32_t{info->remotePort} << "', local: '"
            << info->localAddress << ":" << std::uint32_t{info->localPort} << "'";
    } else {
        ORX_TRACE(GetTracer(), kTraceInfo)
            << "New transport connection " << id << " established with unknown addr type";
    }
}

result_t TransportConnection::AttachStream(IStreamConnection* stream, IThreadPool2* executor,
                                           std::uint32_t maximum_threads,
                                           std::uint32_t maximum_queue_length,
                                           std::uint32_t call_timeout_ms, bool use_call_flow)
{
    if (!stream)
        return eInvalidArg;
    {
        // Checked first: a second attach must not replace the processor of the first.
        std::lock_guard<std::mutex> lock(stream_mutex_);
        if (stream_attached_)
            return eInvalidState;
        // Set before the processor exists, so a concurrent attach is refused while this one is
        // still at work. A failed processor creation clears it to allow another try; closing does
        // not, so a closed connection takes no second stream.
        stream_attached_ = true;
    }
    return CallGuarded([&] {
        const result_t made = CreateRequestProcessor(GetServiceLocator(), executor, maximum_threads,
                                                     maximum_queue_length, processor_);
        if (Failed(made)) {
            std::lock_guard<std::mutex> lock(stream_mutex_);
            stream_attached_ = false;
            return made;
        }
        ProcessorLimits limits{};
        // Only the success of this probe matters; the values read are dropped.
        limits_enabled_ = Succeeded(processor_->GetLimits(&limits));
        if (use_call_flow)
            call_flow_ = CallFlowManager::Acquire();
        call_timeout_ms_ = call_timeout_ms;
        TraceEstablished(stream);
        // The stream is stored last. Until then Start returns eNotInitialized and SendFrame
        // eConnectionClosed, so neither meets a half-prepared connection.
        std::lock_guard<std::mutex> lock(stream_mutex_);
        stream_ = stream;
        return sOk;
    });
}

result_t TransportConnection::Start(IConnectionHandler* handler)
{
    // The handler goes in before the core becomes the receiver, because frames may arrive as soon
    // as SetReceiver is called.
    core_->SetHandler(handler);
    const objptr_t<IStreamConnection> stream = TakeStream();
    if (!stream)
        return eNotInitialized;
    const result_t received = stream->SetReceiver(core_.get());
    if (Failed(received) || !call_flow_)
        return received;
    // With call flow on, the first thing this side sends from here is its protocol version, a
    // 4-byte payload under call number 0.
    std::uint8_t version[4];
    wire::StoreLe32(version, kProtocolVersion);
    const ConstByteRange piece{version, version + sizeof(version)};
    return SendFrame(stream.get(), kProtocolVersionFrame, 0, &piece, 1);
}

result_t TransportConnection::SendFrame(std::uint32_t kind, std::uint64_t call_number,
                                        const ConstByteRange* pieces, std::uint32_t piece_count)
{
    const objptr_t<IStreamConnection> stream = TakeStream();
    if (!stream)
        return eConnectionClosed;
    return SendFrame(stream.get(), kind, call_number, pieces, piece_count);
}

result_t TransportConnection::SendFrame(IStreamConnection* stream, std::uint32_t kind,
                                        std::uint64_t call_number, const ConstByteRange* pieces,
                                        std::uint32_t piece_count)
{
    // The length counts the payload without the header. Pieces of 3, 0 and 5 bytes give a length
    // of 8, and the list sent holds three ranges: the header and the two pieces that have bytes.
    std::uint32_t length = 0;
    for (std::uint32_t i = 0; i < piece_count; ++i)
        length += static_cast<std::uint32_t>(pieces[i].end - pieces[i].begin);
    std::uint8_t header[kFrameHeaderSize];
    // Little-endian header: the kind at offset 0, the call number at 4, the payload length at 12.
    wire::StoreLe32(header, kind);
    wire::StoreLe64(header + 4, call_number);
    wire::StoreLe32(header + 12, length);
    return CallGuarded([&] {
        // The list holds pointers only, to the header on this stack frame and to the caller's
        // pieces; the payload is not copied here.
        vector_t<ConstByteRange> ranges(GetAllocator());
        ranges.reserve(piece_count + 1);
        ranges.push_back({header, header + sizeof(header)});
        // Empty pieces (an empty reply has no bytes at all) are left out of the list.
        for (std::uint32_t i = 0; i < piece_count; ++i) {
            if (pieces[i].end != pieces[i].begin)
                ranges.push_back(pieces[i]);
        }
        return stream->Send(&ranges);
    });
}

result_t TransportConnection::Close()
{
    objptr_t<IStreamConnection> stream;
    {
        std::lock_guard<std::mutex> lock(stream_mutex_);
        stream.swap(stream_);
    }
    // The pending calls end first, so that no request the processor runs still waits for one
    // of them when the processor is stopped. A stream that its peer closed has ended them
    // already, but requests may still run: Close returns after them all the same.
    if (stream)
        core_->OnClosed(0);
    if (processor_)
        processor_->Stop();
    // A repeated Close, or one after CloseRemote, has still stopped the processor by now but
    // traces nothing.
    if (!stream)
        return eConnectionClosed;
    stream->SetReceiver(nullptr);
    stream.reset();
    ORX_TRACE(GetTracer(), kTraceInfo)
        << "Transport connection " << AddressText(this) << " closed (local)";
    return sOk;
}

// Drops the stream without stopping the processor; that is left to Close or the destructor.
void TransportConnection::CloseRemote()
{
    if (DropStream()) {
        ORX_TRACE(GetTracer(), kTraceInfo)
            << "Transport connection " << AddressText(this) << " closed (remote)";
    }
}

result_t TransportConnection::GetConnectionInfo(SerObjectPtr* record)
{
    // The local reference keeps the stream alive during the query, even if Close runs at the same
    // time.
    const objptr_t<IStreamConnection> stream = TakeStream();
    if (!stream)
        return eConnectionClosed;
    objptr_t<IConnectionInfoSource> source;
    const result_t found = QueryInterfaceInto(stream.get(), source);
    return Failed(found) ? found : source->GetConnectionInfo(record);
}

result_t TransportConnection::GetStatistics(ConnectionStatistics* out)
{
    if (!out)
        return eInvalidArg;
    // Read from the core, so the counters remain available after the stream is gone.
    core_->statistics().Report(out);
    return sOk;
}

result_t TransportConnection::GetProcessorLimits(ProcessorLimits* out)
{
    if (!out)
        return eInvalidArg;
    // There is no processor before a successful AttachStream.
    return processor_ ? processor_->GetLimits(out) : eNotInitialized;
}

result_t TransportConnection::SetProcessorLimits(const ProcessorLimits* limits)
{
    if (!limits)
        return eInvalidArg;
    return processor_ ? processor_->SetLimits(limits) : eNotInitialized;
}

result_t CreateTransportChannel(IServiceLocator* locator, IChannelClosureObserver* observer,
                                IStreamConnection* stream, IThreadPool2* executor,
                                std::uint32_t maximum_threads, std::uint32_t maximum_queue_length,
                                std::uint32_t call_timeout_ms, bool use_call_flow,
                                IRemoteChannel** out)
{
    if (!out)
        return eInvalidArg;
    *out = nullptr;
    objptr_t<TransportConnection> connection;
    result_t result = TransportConnection::Create(locator, connection.Ref());
    if (Failed(result))
        return result;
    result = connection->AttachStream(stream, executor, maximum_threads, maximum_queue_length,
                                      call_timeout_ms, use_call_flow);
    if (Failed(result))
        return result;
    objptr_t<RemoteChannel> channel;
    result = RemoteChannel::Create(locator, channel.Ref());
    if (Failed(result)) {
        // The stream is attached and the processor made by now, so both are shut down before the
        // error is returned.
        connection->Close();
        return result;
    }
    result = channel->AttachTransport(connection.get(), observer);
    if (Succeeded(result)) {
        // Set between attaching and starting, so that the channel's handle source is in place
        // before the transport runs.
        connection->SetNumberSource(channel->handle_source());
        result = channel->StartTransport();
    }
    if (Failed(result)) {
        // Where the channel did close the transport, the second Close finds no stream and its
        // eConnectionClosed is ignored; result keeps the first failure.
        channel->Close();
        // A channel that never took the transport cannot close it.
        connection->Close();
        return result;
    }
    *out = channel.get();
    // This reference belongs to the caller; the local pointer gives up its own on return.
    channel->AddRef();
    return sOk;
}

}  // namespace orx
