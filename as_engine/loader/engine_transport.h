// The engine transport functions: a synchronous cloud request and a statistics notification
// through the cloud client facade, a raw network connection with read, write and close, and two
// adapters that convert arrays of address records between layouts around an interface call.
// They use engine result codes (kTransport* below).
#pragma once

#include <cstddef>
#include <cstdint>

#include "ZUtils/zaf_allocator.h"
#include "orx/basic_string.h"
#include "orx/byte_range.h"
#include "orx/iallocator.h"
#include "orx/iobject.h"
#include "orx/iservice_locator.h"
#include "orx/vector.h"
#include "orx/writer_preferring_lock.h"

namespace zaf_engine {

// Engine result codes of the transport functions.
constexpr std::uint32_t kTransportOk = 0;
// Also given when the facade or statistics service is not found, and when a connection has no raw
// transport.
constexpr std::uint32_t kTransportInvalidArgument = 1;
// Also what a caught exception becomes in the cloud, create, read and write functions.
constexpr std::uint32_t kTransportNoMemory = 3;
constexpr std::uint32_t kTransportFailed = 33;
constexpr std::uint32_t kTransportTimeout = 34;
constexpr std::uint32_t kTransportCancelled = 35;
// Given when the lock of a new connection cannot be created.
constexpr std::uint32_t kTransportUnspecified = 255;

using ByteVector = orx::vector_t<std::uint8_t>;

// The cloud client facade (a module outside the system).
class IHvnClientFacade : public orx::IObject {
public:
    static constexpr orx::iid_t interface_id = 0xEAFD34BF;

    // The implementation lives in another module, so the order and signatures of these virtual
    // functions are a binary contract and must not change.
    virtual orx::result_t MakeSyncRequest(const orx::string8_t& service,
                                          const orx::ConstByteRange& request,
                                          std::uint32_t timeout, ByteVector* response) = 0;
    virtual orx::result_t MakeSyncRequestDefaultParamsRemote(const orx::string8_t& service,
                                                             const ByteVector& request,
                                                             std::uint32_t timeout,
                                                             ByteVector* response) = 0;

protected:
    // Protected and not virtual: deleting through the interface does not compile, so holders can
    // only give their reference back with Release.
    ~IHvnClientFacade() = default;
};

class IHvnStatistics : public orx::IObject {
public:
    static constexpr orx::iid_t interface_id = 0x850E5478;

    // Nonzero when no statistics are to be sent.
    virtual std::uint32_t IsSendingDisabled() = 0;
    // Called only after IsSendingDisabled has answered 0.
    virtual orx::result_t Send(const ByteVector& statistics) = 0;

protected:
    ~IHvnStatistics() = default;
};

// The cloud functions' context: its first word is the service locator.
struct CloudTransportContext {
    // Borrowed for the length of a call: the cloud functions read it to find their service and do
    // not release it.
    orx::IServiceLocator* locator;
};

// The caller's response buffer, resized through the allocation record it comes with.
struct CloudResponseBuffer {
    // Must be a value the accompanying realloc_fn accepts as its old block. After a successful
    // request it may point elsewhere, so copies of the old pointer are no longer valid.
    void* data;
    // The bytes of the last answer, not the capacity of the block: an empty answer sets 0 and
    // keeps the block.
    std::uint32_t size;
};

// The byte channel of a connection. Read and Write can be called at the same time from several
// threads, and Close while either is running, since the callers hold only a shared lock or none.
class IRawTransport : public orx::IObject {
public:
    virtual orx::result_t Read(void* buffer, std::uint32_t size, std::uint32_t argument) = 0;
    virtual orx::result_t Write(const void* data, std::uint32_t size, std::uint32_t timeout) = 0;
    virtual orx::result_t Close() = 0;

protected:
    ~IRawTransport() = default;
};

class ITransportConnection : public orx::IObject {
public:
    // On success the caller owns the reference stored in `out`; here that is the
    // ConnectionContext.
    virtual orx::result_t CreateRawTransport(IRawTransport** out, std::uint32_t argument) = 0;

protected:
    ~ITransportConnection() = default;
};

struct TransportEndpoint {
    orx::string8_t host;
    orx::string8_t port;
};

class ITransportProvider : public orx::IObject {
public:
    virtual orx::result_t CreateConnection(const TransportEndpoint* endpoint,
                                           ITransportConnection** out) = 0;

protected:
    ~ITransportProvider() = default;
};

// Both pointers must be set. The new context takes references of its own, so this record is needed
// only during the create call.
struct TransportProviderRecord {
    ITransportProvider* provider;
    orx::IAllocator* allocator;
};

// One raw network connection, allocated through the allocator it names.
class ConnectionContext {
public:
    ConnectionContext(ITransportProvider* provider, orx::IAllocator* allocator);
    ConnectionContext(const ConnectionContext&) = delete;
    ConnectionContext& operator=(const ConnectionContext&) = delete;
    // Releases the references but does not free the memory. The block comes from the allocator, so
    // the context must be ended through ORXTransportConnectionClose and not with delete.
    virtual ~ConnectionContext();

    ITransportProvider* provider;
    orx::IAllocator* allocator;
    // Null until creation has reached it and again once close has taken it out; the same holds for
    // the raw transport.
    ITransportConnection* connection = nullptr;
    IRawTransport* raw_transport = nullptr;
    // Guards connection and raw transport; reads and writes share it.
    orx::WriterPreferringLock lock;
};

// Address records, a binary layout shared with plugins.
struct AddressRecord {
    std::uint32_t first_word;
    std::uint32_t second_word;
    char first_text[256];
    char second_text[512];
    std::uint32_t third_word;
    // All zero means no address; the same holds for ipv6.
    std::uint8_t ipv4[4];
    std::uint8_t ipv4_extra;
    std::uint8_t ipv6[16];
    std::uint8_t ipv6_extra;
    // Fills the record from 802 to 804 bytes, a multiple of its 4-byte words.
    std::uint8_t padding[2];
};

// The record without IPv6: its fields match AddressRecord up to ipv4_extra at offset 784, and then
// padding ends it at 788.
struct AddressRecordV1 {
    std::uint32_t first_word;
    std::uint32_t second_word;
    char first_text[256];
    char second_text[512];
    std::uint32_t third_word;
    std::uint8_t ipv4[4];
    std::uint8_t ipv4_extra;
    std::uint8_t padding[3];
};

// The record with one address slot for either family. The address starts at offset 782 and takes
// 16 bytes, of which an IPv4 address uses the first four.
struct AddressRecordV2 {
    std::uint32_t first_word;
    std::uint32_t second_word;
    char first_text[256];
    char second_text[512];
    std::uint32_t third_word;
    std::uint8_t address_length;  // 4, 16, or 0 for none
    std::uint8_t address_extra;
    std::uint8_t address[16];
    std::uint8_t padding[2];
};

// These checks stop the build when a changed field would move the offsets that the plugins rely
// on.
static_assert(sizeof(AddressRecord) == 804 && offsetof(AddressRecord, third_word) == 776 &&
              offsetof(AddressRecord, ipv4) == 780 && offsetof(AddressRecord, ipv6) == 785 &&
              offsetof(AddressRecord, ipv6_extra) == 801);
static_assert(sizeof(AddressRecordV1) == 788 && offsetof(AddressRecordV1, ipv4_extra) == 784);
static_assert(sizeof(AddressRecordV2) == 800 && offsetof(AddressRecordV2, address) == 782 &&
              offsetof(AddressRecordV2, address_extra) == 781);

// The callee may change the records in place; the adapter copies them back afterwards.
// AddressRecordCallV1 passes one record per call.
class IAddressRecordCallV1 : public orx::IObject {
public:
    virtual orx::result_t Call(AddressRecordV1* records, std::uint32_t count,
                               std::uint32_t argument) = 0;

protected:
    ~IAddressRecordCallV1() = default;
};

// Gets the whole batch in one array that is freed when the adapter returns, so the callee must not
// keep the pointer.
class IAddressRecordCallV2 : public orx::IObject {
public:
    virtual orx::result_t Call(AddressRecordV2* records, std::uint32_t count,
                               std::uint32_t argument) = 0;

protected:
    ~IAddressRecordCallV2() = default;
};

// The allocator supplies the temporary array for the call. Both pointers must be set, and the
// adapter takes no reference on either.
struct AddressRecordCallTarget {
    orx::IAllocator* allocator;
    IAddressRecordCallV2* target;
};

std::uint32_t ORXCloudTransportCallback(const CloudTransportContext* context,
                                        const ZafAllocator* allocation, std::uint32_t timeout,
                                        const void* request, std::uint32_t request_size,
                                        CloudResponseBuffer* response);
std::uint32_t ORXCloudTransportNotifyCallback(const CloudTransportContext* context,
                                              const void* data, std::uint32_t size);
// Check *out as well as the code: after a failed connection it still holds a context that has to
// be closed.
std::uint32_t ORXTransportConnectionCreate(const TransportProviderRecord* provider,
                                           ConnectionContext** out,
                                           std::uint32_t raw_transport_argument,
                                           std::uint32_t ipv4_network_order,
                                           std::uint32_t unused, std::uint32_t port);
// No other call may start on the context once this one runs, because its memory is freed before
// the function returns.
std::uint32_t ORXTransportConnectionClose(ConnectionContext** context);
std::uint32_t ORXTransportRead(ConnectionContext* context, std::uint32_t argument, void* buffer,
                               std::uint32_t size);
std::uint32_t ORXTransportWrite(ConnectionContext* context, const void* data,
                                std::uint32_t size);
std::uint32_t AddressRecordCallV1(IAddressRecordCallV1* target, AddressRecord* records,
                                  std::uint32_t count, std::uint32_t argument);
std::uint32_t AddressRecordCallV2(const AddressRecordCallTarget* target,
                                  AddressRecord* records, std::uint32_t count,
                                  std::uint32_t argument);

}  // namespace zaf_engine
