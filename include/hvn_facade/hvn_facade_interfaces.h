// What the SDK and the cloud client facade module ("hvn_facade") hand each other: the classes
// the cloud reputation engine takes from the facade, the records it configures them with, the
// URL-reputation request and its answers, and the services the facade finds in the registry
// (the object cache, the cloud's on/off state). The records cross the module boundary as they
// lie in memory; every operation returns a framework result code, negative meaning failure.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orx/basic_string.h"
#include "orx/byte_range.h"
#include "orx/iobject.h"
#include "orx/iopaque_service.h"
#include "orx/vector.h"

// The facade's side of the boundary has a namespace of its own, named after the module.
namespace hvn_facade {

// ---- classes of the facade, in the order the engine creates and registers them ----

constexpr orx::clsid_t kHvnService1ClassId = 0x9EE11D29;
constexpr orx::clsid_t kHvnService2ClassId = 0x1290B372;
constexpr orx::clsid_t kHvnService3ClassId = 0x15902EEC;
constexpr orx::clsid_t kHvnService4ClassId = 0x0CB6A5C5;
constexpr orx::clsid_t kHvnTransportFactoryAClassId = 0xEDE8B8B2;
constexpr orx::clsid_t kHvnTransportFactoryBClassId = 0x59B7B6F6;
constexpr orx::clsid_t kHvnClientClassId = 0x0F278645;
constexpr orx::clsid_t kHvnUrlReputationClassId = 0x2AF01C8C;
constexpr orx::clsid_t kHvnPermissionProviderClassId = 0xC9801B67;
constexpr orx::clsid_t kHvnService10ClassId = 0xB231FC19;
constexpr orx::clsid_t kHvnService11ClassId = 0xB280667A;
constexpr orx::clsid_t kHvnService12ClassId = 0x54C65C74;
constexpr orx::clsid_t kHvnClientFacadeClassId = 0x70B61075;

constexpr orx::iid_t kHvnService1Iid = 0xB90338B2;
constexpr orx::iid_t kHvnService2Iid = 0x747F0FDE;
constexpr orx::iid_t kHvnService3Iid = 0xD96CEA39;
constexpr orx::iid_t kHvnService4Iid = 0x3E9EDEF6;
constexpr orx::iid_t kHvnTransportFactoryIid = 0x89AAB616;

// ---- the services the SDK publishes for the facade ----

constexpr orx::clsid_t kHvnStateClassId = 0xC8B47DE5;
constexpr orx::clsid_t kHvnCacheClassId = 0x93F2F96B;

// Interfaces of the facade that the SDK only publishes and never calls.
using orx::IOpaqueService;

// The time-out of a request (IHvnUrlReputation::Request, IHvnClientFacade::MakeSyncRequest)
// that sets no limit: the request waits for its answer until the client is shut down, which
// ends it as timed out. It is what the scan time-out 0 passes on.
constexpr std::uint32_t kNoTimeLimit = 0;

// ---- records ----

// An attribute id with a byte-list value. Copies copy the bytes with the same allocator.
struct HvnAttribute {
    std::uint32_t id = 0;
    orx::vector_t<std::uint8_t> value;
};

// Entries of the client settings' nested lists, which the SDK always passes empty; their
// content belongs to the facade.
struct HvnServerEntry {
    std::uint8_t bytes[104];
};
struct HvnExtraEntry {
    std::uint32_t word;
};

// The client object's settings, little-endian. The facade gives the words their meaning, so they
// are named by their offsets; the defaults are those before the engine configures the client.
struct HvnClientSettings {
    std::uint32_t word_00 = 0;
    std::uint32_t request_timeout_s = 20;
    std::uint32_t word_08 = 10240;
    std::uint32_t word_0c = 1024;
    orx::string_t text_10;
    std::uint8_t flag_30 = 1;
    std::uint32_t word_34 = 0;
    std::uint32_t word_38 = 300;
    std::uint32_t word_3c = 1000;
    std::uint32_t word_40 = 1000;
    std::uint32_t word_44 = 10;
    std::uint32_t word_48 = 300;
    std::uint32_t word_4c = 1800;
    std::uint32_t word_50 = 86400;
    orx::vector_t<HvnServerEntry> servers_54;
    std::uint8_t flag_64 = 0;
    orx::vector_t<HvnExtraEntry> extras_68;
    std::uint32_t word_78 = 1000;
    std::uint32_t word_7c = 10;
    std::uint32_t word_80 = 20;
    std::uint32_t word_84 = 160;
    orx::vector_t<HvnAttribute> attributes;
    std::uint16_t half_98 = 1;
    std::uint16_t half_9a = 4;
    std::uint16_t half_9c = 0;
    std::uint16_t half_9e = 10;
};

// The URL-reputation object's settings: six bytes.
struct UrlReputationSettings {
    std::uint8_t bytes[6];
};

// One URL of a request; the attribute list is always empty.
struct UrlReputationQuery {
    orx::string8_t url;
    orx::vector_t<HvnAttribute> attributes;
};

// The verdicts an answer gives; any other value is unexpected.
enum UrlVerdict : std::uint8_t { kUrlUnknown = 0, kUrlGood = 1, kUrlBad = 2 };

// One answer, by the position of its query. The facade fills it; the SDK frees `data` through
// its allocator (none: free) and reads neither it nor `word_20`.
struct UrlReputationAnswer {
    std::uint8_t verdict = kUrlUnknown;
    orx::vector_t<std::uint8_t> data;
    std::uint32_t word_20 = 0;
    std::uint32_t ttl = 0;
    std::uint8_t skip = 0;
    std::uint8_t is_phishing = 0;
    std::uint8_t is_malware = 0;
};

#if defined(__i386__)
static_assert(sizeof(HvnAttribute) == 20 && offsetof(HvnAttribute, value) == 4);
static_assert(sizeof(HvnClientSettings) == 160);
static_assert(offsetof(HvnClientSettings, request_timeout_s) == 0x04);
static_assert(offsetof(HvnClientSettings, text_10) == 0x10);
static_assert(offsetof(HvnClientSettings, flag_30) == 0x30);
static_assert(offsetof(HvnClientSettings, word_34) == 0x34);
static_assert(offsetof(HvnClientSettings, word_50) == 0x50);
static_assert(offsetof(HvnClientSettings, servers_54) == 0x54);
static_assert(offsetof(HvnClientSettings, extras_68) == 0x68);
static_assert(offsetof(HvnClientSettings, word_78) == 0x78);
static_assert(offsetof(HvnClientSettings, attributes) == 0x88);
static_assert(offsetof(HvnClientSettings, half_98) == 0x98);
static_assert(offsetof(HvnClientSettings, half_9e) == 0x9E);
static_assert(sizeof(UrlReputationSettings) == 6);
static_assert(sizeof(UrlReputationQuery) == 48 && offsetof(UrlReputationQuery, attributes) == 32);
static_assert(sizeof(UrlReputationAnswer) == 32);
static_assert(offsetof(UrlReputationAnswer, data) == 4);
static_assert(offsetof(UrlReputationAnswer, word_20) == 20);
static_assert(offsetof(UrlReputationAnswer, ttl) == 24);
static_assert(offsetof(UrlReputationAnswer, skip) == 28);
static_assert(offsetof(UrlReputationAnswer, is_phishing) == 29);
static_assert(offsetof(UrlReputationAnswer, is_malware) == 30);
#endif

// ---- interfaces of the facade's objects ----

// The client object (class 0x0F278645), asked for by the engine.
class IHvnClientConfiguration : public orx::IObject {
public:
    static constexpr orx::iid_t interface_id = 0x6CA99C2C;
    // The record stays the caller's.
    virtual orx::result_t Configure(const HvnClientSettings* settings) = 0;

protected:
    ~IHvnClientConfiguration() = default;
};

class IHvnUrlReputationSettings : public orx::IObject {
public:
    static constexpr orx::iid_t interface_id = 0x2D238B8F;
    virtual orx::result_t Apply(const UrlReputationSettings* settings) = 0;

protected:
    ~IHvnUrlReputationSettings() = default;
};

// The URL-reputation object (class 0x2AF01C8C); shared by all scans, called concurrently.
class IHvnUrlReputation : public orx::IObject {
public:
    static constexpr orx::iid_t interface_id = 0xBB0E6A76;
    // One request for all `queries` within `timeout_ms` (kNoTimeLimit: none); the answers are
    // appended to the caller's empty list by the position of the queries. 0x80000221 means
    // timed out, or ended by the client's shut-down.
    virtual orx::result_t Request(const UrlReputationQuery* empty,
                                  const orx::vector_t<UrlReputationQuery>* queries,
                                  std::uint32_t timeout_ms,
                                  orx::vector_t<UrlReputationAnswer>* answers) = 0;

protected:
    ~IHvnUrlReputation() = default;
};

// The facade's general request service (class 0x70B61075): `request` goes to the cloud service
// `service` within `timeout` ms (kNoTimeLimit: none); on success `response` holds the answer
// bytes (possibly none).
class IHvnClientFacade : public orx::IObject {
public:
    static constexpr orx::iid_t interface_id = 0xEAFD34BF;
    virtual orx::result_t MakeSyncRequest(const orx::string8_t& service,
                                          const orx::ConstByteRange& request, std::uint32_t timeout,
                                          orx::vector_t<std::uint8_t>* response) = 0;

protected:
    ~IHvnClientFacade() = default;
};

// ---- interfaces the SDK serves to the facade ----

// The cloud's on/off state of this engine.
class IHvnState : public orx::IObject {
public:
    static constexpr orx::iid_t interface_id = 0x1E503978;
    // 1 when the cloud is switched off, 0 when it is on.
    virtual std::uint8_t IsDisabled() = 0;

protected:
    ~IHvnState() = default;
};

// The object cache that the facade keeps what it fetched in: byte strings under byte-string
// keys, each with a time to live in seconds. Only begin and end of the key and value lists are
// read; Get replaces the contents of `value`.
class CacheIface : public orx::IObject {
public:
    static constexpr orx::iid_t interface_id = 0xFD330CCE;
    virtual orx::result_t Put(const orx::vector_t<std::uint8_t>* key,
                              const orx::vector_t<std::uint8_t>* value,
                              const std::uint32_t* ttl) = 0;
    virtual orx::result_t Get(const orx::vector_t<std::uint8_t>* key,
                              orx::vector_t<std::uint8_t>* value) = 0;
    // Not supported: 0x80000043.
    virtual orx::result_t Delete(const orx::vector_t<std::uint8_t>* key) = 0;

protected:
    ~CacheIface() = default;
};

}  // namespace hvn_facade
