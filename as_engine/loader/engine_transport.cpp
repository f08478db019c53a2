/*
 * Carries the engine's cloud and network calls over to reference-counted service interfaces and
 * turns their results into engine result codes. The cloud functions look their service up on each
 * call and keep no state between calls. A raw connection lives in a ConnectionContext: create
 * builds it, read and write use its transport under the shared lock, and close detaches the
 * transport under the exclusive lock before destroying the context. The address adapters copy
 * records into another layout, make the interface call and copy the answer back. Exceptions are
 * caught inside the cloud and connection functions, so none reaches the engine from them.
 */
#include "engine_transport.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <exception>
#include <limits>
#include <new>
#include <utility>

#include "ZUtils/zaf_log.h"
#include "engine_callbacks.h"
#include "orx/lock_traits.h"
#include "orx/objptr.h"
#include "orx/service_lookup.h"

namespace zaf_engine {
namespace {

// A failed cloud, connection or transport call as an engine result code.
std::uint32_t FailureCode(orx::result_t result)
{
    // Timeout and cancellation keep codes of their own, 34 and 35, so that the engine can tell
    // them from a real failure; every other failed result becomes 33.
    if (result == orx::eOperationTimeout)
        return kTransportTimeout;
    if (result == orx::eOperationCancelled)
        return kTransportCancelled;
    return kTransportFailed;
}

// Looks the service up through the context's locator and hands it over with its reference. The
// lookup's result is not passed on: callers test the returned pointer, which is empty when the
// service was not found.
template <class Interface>
orx::objptr_t<Interface> ServiceOf(const CloudTransportContext* context)
{
    orx::objptr_t<Interface> service;
    orx::LookUpService(context->locator, service);
    return service;
}

ByteVector BytesOf(const void* data, std::uint32_t size)
{
    ByteVector bytes;
    // With size 0 the data pointer is not touched, so a null pointer with size 0 gives an empty
    // vector.
    if (size) {
        const auto* begin = static_cast<const std::uint8_t*>(data);
        bytes.append(begin, begin + size);
    }
    return bytes;
}

// The fields every address record layout has, copied between two layouts.
template <class Target, class Source>
void CopyCommonFields(Target& target, const Source& source)
{
    target.first_word = source.first_word;
    target.second_word = source.second_word;
    // The arrays are copied whole, without looking for a terminating zero. The sizes come from the
    // target, which fits because the three layouts all use 256 and 512 bytes here.
    std::memcpy(target.first_text, source.first_text, sizeof target.first_text);
    std::memcpy(target.second_text, source.second_text, sizeof target.second_text);
    target.third_word = source.third_word;
}

template <std::size_t N>
bool IsZero(const std::uint8_t (&bytes)[N])
{
    for (std::uint8_t byte : bytes)
        if (byte)
            return false;
    return true;
}

// Destroys the context and gives its block back to the allocator it came from. The destructor
// releases the context's own allocator reference, which could be the last one, so an extra
// reference is held until Free has run. The allocator pointer is copied out first because the
// member is gone after the destructor.
void DestroyContext(ConnectionContext* context)
{
    orx::IAllocator* allocator = context->allocator;
    allocator->AddRef();
    context->~ConnectionContext();
    allocator->Free(context);
    allocator->Release();
}

// `call` on the connection's raw transport, under the shared lock so that a close waits for it;
// a connection without one refuses the call. A failed call is handed to `trace_failure` and
// given as its engine code.
template <class Call, class TraceFailure>
std::uint32_t CallRawTransport(ConnectionContext* context, Call call, TraceFailure trace_failure)
{
    try {
        orx::result_t result;
        {
            // The guard covers the null check and the call together, so close cannot take the
            // transport away between them. Several reads and writes may hold it at the same time.
            orx::ReadLockGuard guard(context->lock.get());
            if (!context->raw_transport)
                return kTransportInvalidArgument;
            result = call(*context->raw_transport);
        }
        if (orx::Succeeded(result))
            return kTransportOk;
        // Tracing happens after the guard's scope has ended, so a slow tracer does not hold up a
        // close that waits for the lock.
        trace_failure(result);
        return FailureCode(result);
    } catch (...) {
    }
    // Reached only through the catch: anything thrown by the lock, the call or the tracing is
    // reported as code 3.
    return kTransportNoMemory;
}

}  // namespace

ConnectionContext::ConnectionContext(ITransportProvider* provider_, orx::IAllocator* allocator_)
    : provider(provider_), allocator(allocator_)
{
    // The context takes its own references, so provider and allocator outlive it even if the
    // caller drops the record it passed in.
    provider->AddRef();
    allocator->AddRef();
}

ConnectionContext::~ConnectionContext()
{
    // Both pointers may be null here: creation can stop halfway, and close moves them out before
    // it destroys the context. What is still set is released exactly once.
    if (raw_transport)
        raw_transport->Release();
    if (connection)
        connection->Release();
    provider->Release();
    allocator->Release();
}

// Sends the request to the "zaf" service and waits for the answer, which is copied into the
// caller's buffer. The answer is first collected in a local vector, so the caller's block is
// touched only once the request has succeeded.
std::uint32_t ORXCloudTransportCallback(const CloudTransportContext* context,
                                        const ZafAllocator* allocation, std::uint32_t timeout,
                                        const void* request, std::uint32_t request_size,
                                        CloudResponseBuffer* response)
{
    if (!context || !allocation || !response || (!request && request_size))
        return kTransportInvalidArgument;
    try {
        const orx::objptr_t<IHvnClientFacade> facade = ServiceOf<IHvnClientFacade>(context);
        if (!facade)
            return kTransportInvalidArgument;
        const ByteVector request_bytes = BytesOf(request, request_size);
        ByteVector answer;
        const orx::string8_t service("zaf");
        const orx::result_t result =
            facade->MakeSyncRequestDefaultParamsRemote(service, request_bytes, timeout, &answer);
        if (orx::Failed(result)) {
            TraceEngineLine(ZAF_LOG_ERROR,
                            "%s: IHvnClientFacade::MakeSyncRequestDefaultParamsRemote returned "
                            "error. Code: %x, Timeout: %d",
                            "ORXCloudTransportCallback", static_cast<unsigned>(result),
                            static_cast<int>(timeout));
            // The caller's buffer stays as it was: a failed request has no response.
            return FailureCode(result);
        }
        // An empty answer skips the resize: the caller keeps its block and only the size becomes
        // 0. A null from realloc_fn below is therefore never the outcome of a zero-size request.
        if (!answer.empty()) {
            void* resized =
                allocation->realloc_fn(allocation->user_data, response->data, answer.size());
            if (!resized)
                return kTransportNoMemory;  // the old block is still the caller's
            // Stored at once, because a successful resize may have moved the block and the old
            // pointer must not be used again.
            response->data = resized;
            std::memcpy(resized, answer.data(), answer.size());
        }
        response->size = answer.size();
        return kTransportOk;
    } catch (const std::exception& e) {
        TraceExceptionLine("ORXCloudTransportCallback", e.what());
    } catch (...) {
    }
    return kTransportNoMemory;
}

// Hands statistics to the statistics service without an answer for the caller beyond the code.
// Unlike the cloud request it does not use FailureCode: a timeout or cancellation in Send also
// comes back as 33.
std::uint32_t ORXCloudTransportNotifyCallback(const CloudTransportContext* context,
                                              const void* data, std::uint32_t size)
{
    if (!context || (!data && size))
        return kTransportInvalidArgument;
    try {
        const orx::objptr_t<IHvnStatistics> statistics = ServiceOf<IHvnStatistics>(context);
        if (!statistics)
            return kTransportInvalidArgument;
        // Switched-off sending counts as success, so the engine sees no error although nothing was
        // sent.
        if (statistics->IsSendingDisabled() != 0)
            return kTransportOk;
        const orx::result_t result = statistics->Send(BytesOf(data, size));
        if (orx::Failed(result)) {
            TraceEngineLine(ZAF_LOG_ERROR, "Failed hvn statistics send, error code: %x",
                            static_cast<unsigned>(result));
            return kTransportFailed;
        }
        return kTransportOk;
    } catch (const std::exception& e) {
        TraceEngineLine(ZAF_LOG_ERROR, "Exception in (%s), content: %s",
                        "ORXCloudTransportNotifyCallback", e.what());
    } catch (...) {
    }
    return kTransportNoMemory;
}

// Builds the context in allocator memory, then the connection, then the raw transport on top of
// it. The context is handed out before the network steps, so after code 33 the caller still owns a
// partly filled context and gives it back through ORXTransportConnectionClose. The unnamed fifth
// argument is ignored.
std::uint32_t ORXTransportConnectionCreate(const TransportProviderRecord* provider,
                                           ConnectionContext** out,
                                           std::uint32_t raw_transport_argument,
                                           std::uint32_t ipv4_network_order, std::uint32_t,
                                           std::uint32_t port)
{
    if (!out || !provider || !provider->provider || !provider->allocator)
        return kTransportInvalidArgument;
    try {
        void* block = provider->allocator->Alloc(sizeof(ConnectionContext));
        if (!block)
            return kTransportNoMemory;
        auto* context = new (block) ConnectionContext(provider->provider, provider->allocator);
        const orx::result_t created = context->lock.Create();
        if (orx::Failed(created)) {
            TraceEngineLine(ZAF_LOG_ERROR, "ORX TransportConnectionContext: create lock error: %x",
                            static_cast<unsigned>(created));
            // The context has not been stored in *out yet, so it must be destroyed here; the
            // caller's pointer keeps its earlier value.
            DestroyContext(context);
            return kTransportUnspecified;
        }
        // Held until the function returns, so a read or write that already uses *out waits until
        // the connection is complete or has failed.
        orx::WriteLockGuard guard(context->lock.get());
        *out = context;

        std::uint8_t bytes[4];
        std::memcpy(bytes, &ipv4_network_order, sizeof bytes);
        char host[16];
        std::snprintf(host, sizeof host, "%u.%u.%u.%u", bytes[0], bytes[1], bytes[2], bytes[3]);
        // A 32-bit number has at most 10 digits, so it fits with its zero. The port is an ordinary
        // number, not in network order: 443 gives "443".
        char port_text[12];
        std::snprintf(port_text, sizeof port_text, "%u", static_cast<unsigned>(port));
        const TransportEndpoint endpoint{orx::string8_t(host), orx::string8_t(port_text)};

        // The new reference goes straight into the context, so the destructor or close releases it
        // whatever happens afterwards.
        orx::result_t result =
            context->provider->CreateConnection(&endpoint, &context->connection);
        if (orx::Failed(result)) {
            TraceEngineLine(ZAF_LOG_ERROR,
                            "Failed transport provider connection creation, error code: %x",
                            static_cast<unsigned>(result));
            return kTransportFailed;
        }
        result = context->connection->CreateRawTransport(&context->raw_transport,
                                                         raw_transport_argument);
        if (orx::Failed(result)) {
            TraceEngineLine(ZAF_LOG_ERROR,
                            "Failed transport provider raw transport creation, error code: %x",
                            static_cast<unsigned>(result));
            return kTransportFailed;
        }
        return kTransportOk;
    } catch (...) {
    }
    return kTransportNoMemory;
}

// Closes the transport, releases it and the connection, destroys the context and clears the
// caller's pointer. A failed Close is only traced: the context goes in any case and the result is
// still 0. A second call with the cleared pointer gets code 1.
std::uint32_t ORXTransportConnectionClose(ConnectionContext** pointer)
{
    if (!pointer || !*pointer)
        return kTransportInvalidArgument;
    ConnectionContext* context = *pointer;
    try {
        // Close is called before the exclusive lock is requested. A read or write in progress
        // holds the shared lock, so taking the lock first would mean waiting for that call to end
        // before Close could be reached.
        if (context->raw_transport) {
            const orx::result_t closed = context->raw_transport->Close();
            if (orx::Failed(closed))
                TraceEngineLine(ZAF_LOG_ERROR, "Failed IRawTransport::Close method, result: %x",
                                static_cast<unsigned>(closed));
        }
        orx::objptr_t<IRawTransport> raw_transport;
        orx::objptr_t<ITransportConnection> connection;
        {
            orx::WriteLockGuard guard(context->lock.get());
            // Released after the lock, so that a release calling back cannot wait on it.
            *raw_transport.Ref() = std::exchange(context->raw_transport, nullptr);
            *connection.Ref() = std::exchange(context->connection, nullptr);
        }
    } catch (...) {
    }
    // After the exchange the context holds neither pointer, so its destructor releases only
    // provider and allocator. Had the lock thrown, the pointers would still be there and the
    // destructor would release them.
    DestroyContext(context);
    *pointer = nullptr;
    return kTransportOk;
}

// The engine passes the extra argument before the buffer, while IRawTransport::Read takes it last.
// Size 0 is refused, unlike in ORXTransportWrite.
std::uint32_t ORXTransportRead(ConnectionContext* context, std::uint32_t argument, void* buffer,
                               std::uint32_t size)
{
    if (!context || !buffer || size == 0)
        return kTransportInvalidArgument;
    return CallRawTransport(
        context,
        [&](IRawTransport& transport) { return transport.Read(buffer, size, argument); },
        [](orx::result_t result) {
            // Cancellation and timeout are traced below error level, at info and debug, and only
            // other failures as errors.
            if (result == orx::eOperationCancelled)
                TraceEngineLine(ZAF_LOG_INFO, "IRawTransport::Read was canceled");
            else if (result == orx::eOperationTimeout)
                TraceEngineLine(ZAF_LOG_DEBUG, "IRawTransport::Read timeout");
            else
                TraceEngineLine(ZAF_LOG_ERROR, "Failed IRawTransport::Read method, result: %x",
                                static_cast<unsigned>(result));
        });
}

std::uint32_t ORXTransportWrite(ConnectionContext* context, const void* data, std::uint32_t size)
{
    // The engine's call carries no timeout of its own, so each write gets this fixed value.
    constexpr std::uint32_t kWriteTimeout = 10000;
    if (!context || (!data && size))
        return kTransportInvalidArgument;
    return CallRawTransport(
        context,
        [&](IRawTransport& transport) { return transport.Write(data, size, kWriteTimeout); },
        [](orx::result_t result) {
            const std::uint32_t code = FailureCode(result);
            const int level = code == kTransportCancelled ? ZAF_LOG_INFO
                              : code == kTransportTimeout ? ZAF_LOG_DEBUG
                                                          : ZAF_LOG_ERROR;
            TraceEngineLine(level, "Failed IRawTransport::Write method, error code: %x",
                            static_cast<unsigned>(result));
        });
}

// Converts and calls for one record at a time, and stops at the first failure. With three records
// and a failing second call, the first already holds its answer while the second and third are
// unchanged.
std::uint32_t AddressRecordCallV1(IAddressRecordCallV1* target, AddressRecord* records,
                                  std::uint32_t count, std::uint32_t argument)
{
    if (!target)
        return kTransportInvalidArgument;
    if (!records || count == 0)
        return kTransportOk;
    for (std::uint32_t i = 0; i < count; ++i) {
        AddressRecord& record = records[i];
        AddressRecordV1 converted{};
        CopyCommonFields(converted, record);
        // The V1 layout has room for IPv4 only. Without an IPv4 address both the address and its
        // extra byte stay zero from the initialisation.
        if (!IsZero(record.ipv4)) {
            std::memcpy(converted.ipv4, record.ipv4, sizeof converted.ipv4);
            converted.ipv4_extra = record.ipv4_extra;
        }
        // One record is in the buffer, so the call is told of one.
        if (orx::Failed(target->Call(&converted, 1, argument)))
            return kTransportFailed;
        CopyCommonFields(record, converted);
        // An all-zero address in the answer leaves the record's own IPv4 address and extra byte as
        // they were.
        if (!IsZero(converted.ipv4)) {
            std::memcpy(record.ipv4, converted.ipv4, sizeof record.ipv4);
            record.ipv4_extra = converted.ipv4_extra;
        }
    }
    return kTransportOk;
}

// Converts all records into one temporary array and makes a single call for the batch. Records are
// written back only after that call succeeds, so on failure none of them changes.
std::uint32_t AddressRecordCallV2(const AddressRecordCallTarget* target, AddressRecord* records,
                                  std::uint32_t count, std::uint32_t argument)
{
    if (!target || !target->allocator || !target->target)
        return kTransportInvalidArgument;
    if (!records)
        return kTransportOk;
    // The allocator takes 32-bit sizes: a count whose array would not fit is refused.
    if (count > std::numeric_limits<std::uint32_t>::max() / sizeof(AddressRecordV2))
        return kTransportInvalidArgument;
    // The check above keeps this product within 32 bits: at 800 bytes a record, 5,368,709 records
    // are the most that pass.
    const auto bytes = static_cast<std::uint32_t>(count * sizeof(AddressRecordV2));
    auto* converted = static_cast<AddressRecordV2*>(target->allocator->Alloc(bytes));
    if (!converted)
        return kTransportNoMemory;
    // Zeroing gives every record address_length 0, meaning no address, until one is filled in, and
    // clears the padding the callee can see.
    std::memset(static_cast<void*>(converted), 0, bytes);
    for (std::uint32_t i = 0; i < count; ++i) {
        const AddressRecord& record = records[i];
        AddressRecordV2& out = converted[i];
        CopyCommonFields(out, record);
        // The single address slot takes IPv4 first; IPv6 is used only when the IPv4 bytes are all
        // zero.
        if (!IsZero(record.ipv4)) {
            out.address_length = 4;
            std::memcpy(out.address, record.ipv4, sizeof record.ipv4);
            out.address_extra = record.ipv4_extra;
        } else if (!IsZero(record.ipv6)) {
            out.address_length = 16;
            std::memcpy(out.address, record.ipv6, sizeof record.ipv6);
            out.address_extra = record.ipv6_extra;
        }
    }
    if (orx::Failed(target->target->Call(converted, count, argument))) {
        target->allocator->Free(converted);
        return kTransportFailed;
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        AddressRecord& record = records[i];
        const AddressRecordV2& in = converted[i];
        CopyCommonFields(record, in);
        // The returned length picks the field to overwrite, and the other family's field stays as
        // it was. Any length but 16 or 4 leaves both addresses alone.
        if (in.address_length == 16) {
            std::memcpy(record.ipv6, in.address, sizeof record.ipv6);
            record.ipv6_extra = in.address_extra;
        } else if (in.address_length == 4) {
            std::memcpy(record.ipv4, in.address, sizeof record.ipv4);
            record.ipv4_extra = in.address_extra;
        }
    }
    target->allocator->Free(converted);
    return kTransportOk;
}

}  // namespace zaf_engine
