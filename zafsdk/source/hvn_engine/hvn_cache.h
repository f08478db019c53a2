// The object cache that the cloud client facade keeps what it fetched in (CacheIface, class
// 0x93F2F96B): byte strings under byte-string keys, each with a time to live, bounded in total by
// the cloud cache size. Room for a new object is made by dropping the objects that expire first;
// expired ones are dropped by the clean task every 10 seconds.
#pragma once

#include <cstdint>
#include <mutex>
#include <set>
#include <vector>

#include "hvn_facade/hvn_facade_interfaces.h"
#include "oem/helpers/qd_sdk/thread_pool.h"
#include "orx/interface_list.h"
#include "orx/locator_tracer_holder.h"
#include "orx/object.h"
#include "orx/object_root.h"

namespace zafsdk {

class HvnCache : public hvn_facade::CacheIface, public orx::ObjectRootEx<orx::LocatorTracerHolder> {
public:
    using Interfaces = orx::InterfaceList<hvn_facade::CacheIface>;
    using CreationPolicy = orx::SimpleObjectFactory;
    // Whole seconds since 1970-01-01.
    using Clock = std::int64_t (*)();

    // The size every object is accounted with: its block's header, the key up to a multiple of
    // 4 and the value.
    static constexpr std::uint32_t kEntryHeaderBytes = 44;
    static std::uint32_t AccountedSize(std::uint32_t key_length, std::uint32_t value_length);
    // The real-time clock in whole seconds.
    static std::int64_t SystemSeconds();

    // An empty cache of `limit_bytes`, with one reference.
    static orx::objptr_t<HvnCache> Create(orx::IServiceLocator* locator, std::uint32_t limit_bytes,
                                          Clock clock = &SystemSeconds);

    orx::result_t Put(const orx::vector_t<std::uint8_t>* key,
                      const orx::vector_t<std::uint8_t>* value, const std::uint32_t* ttl) override;
    orx::result_t Get(const orx::vector_t<std::uint8_t>* key,
                      orx::vector_t<std::uint8_t>* value) override;
    orx::result_t Delete(const orx::vector_t<std::uint8_t>* key) override;

    // Drops every object whose expiry has passed; the number dropped.
    std::uint32_t EvictExpired();

    std::uint32_t limit_bytes() const { return limit_bytes_; }
    std::uint32_t entry_count() const;
    std::uint32_t used_bytes() const;
    // The keys in their order.
    std::vector<std::vector<std::uint8_t>> Keys() const;

protected:
    HvnCache(orx::IServiceLocator* locator, std::uint32_t limit_bytes, Clock clock);
    ~HvnCache();

private:
    struct Entry;
    struct KeyView {
        const std::uint8_t* bytes;
        std::uint32_t length;
    };
    struct KeyOrder {
        using is_transparent = void;
        bool operator()(const Entry* a, const Entry* b) const;
        bool operator()(const Entry* a, const KeyView& b) const;
        bool operator()(const KeyView& a, const Entry* b) const;
    };
    struct ExpiryOrder {
        bool operator()(const Entry* a, const Entry* b) const;
    };
    using ByKey = std::set<Entry*, KeyOrder>;
    using ByExpiry = std::multiset<Entry*, ExpiryOrder>;

    static Entry* NewEntry(const orx::vector_t<std::uint8_t>& key,
                           const orx::vector_t<std::uint8_t>& value, std::int64_t expiry);
    static void FreeEntry(Entry* entry) noexcept;
    // Out of both orders, out of the counters, freed.
    void Remove(ByExpiry::iterator position) noexcept;

    mutable std::recursive_mutex mutex_;
    const std::uint32_t limit_bytes_;
    const Clock clock_;
    std::uint32_t entry_count_ = 0;
    std::uint32_t used_bytes_ = 0;
    ByKey by_key_;
    ByExpiry by_expiry_;
};

// The task that the timer runs every 10000 ms over the cache that existed when the engine
// started it; without one it does nothing.
class HvnCacheCleanTask final : public qd_sdk::ThreadPool::Task {
public:
    HvnCacheCleanTask(orx::IServiceLocator* locator, HvnCache* cache);

private:
    void RunTask() override;

    const orx::objptr_t<HvnCache> cache_;
};

}  // namespace zafsdk
