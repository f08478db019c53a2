// The object cache that the cloud client facade keeps what it fetched in (CacheIface, class
// 0x93F2F96B): byte strings under byte-string keys, each with a time to live, bounded in total by
// the cloud cache size. Room for a new object is made by dropping the objects that expire first;
// expired ones are dropped by the clean task every 10 seconds.
//
// The bound is on what the cache really holds: each object's block (a header, the key up to a
// multiple of 4 and the value) and the nodes of the two orders that list it, all taken from the
// allocator service and counted as they are taken, each with what the C heap adds to a block of
// its size. A store that fails (no memory) leaves the cache as it was: everything the new object
// needs is taken before anything is dropped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "hvn_facade/hvn_facade_interfaces.h"
#include "oem/helpers/qd_sdk/thread_pool.h"
#include "orx/interface_list.h"
#include "orx/locator_tracer_holder.h"
#include "orx/object.h"
#include "orx/object_root.h"
#include "orx/objptr.h"

namespace zafsdk {

class HvnCache : public hvn_facade::CacheIface, public orx::ObjectRootEx<orx::LocatorTracerHolder> {
public:
    using Interfaces = orx::InterfaceList<hvn_facade::CacheIface>;
    using CreationPolicy = orx::SimpleObjectFactory;
    // Whole seconds since 1970-01-01.
    using Clock = std::int64_t (*)();

    // The size of an object's block: its header, the key up to a multiple of 4 and the value.
    // The object costs this and one node in each order.
    static std::uint32_t BlockBytes(std::uint32_t key_length, std::uint32_t value_length);
    // What a block of `size` bytes costs the C heap: the size and one word of the heap's own
    // before it, rounded up to the heap's alignment.
    static std::uint64_t HeapCost(std::uint64_t size);
    // The real-time clock in whole seconds.
    static std::int64_t SystemSeconds();

    // An empty cache of `limit_bytes`, with one reference; its memory comes from the locator's
    // allocator (a missing one throws GetInterfaceException).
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
    // The bytes the cache holds for its objects: the heap cost of their blocks and of the nodes
    // of both orders.
    std::uint64_t used_bytes() const;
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
    // The allocator service and the heap cost of the blocks taken from it and not yet given
    // back.
    struct Memory {
        orx::IAllocator* allocator;
        std::uint64_t bytes = 0;
        void* Take(std::size_t size);
        void Give(void* block, std::size_t size) noexcept;
    };
    // The orders' nodes, from the cache's memory.
    template <class T>
    class NodeAllocator {
    public:
        using value_type = T;
        explicit NodeAllocator(Memory* memory) noexcept : memory_(memory) {}
        template <class U>
        NodeAllocator(const NodeAllocator<U>& other) noexcept : memory_(other.memory())
        {
        }
        T* allocate(std::size_t n) { return static_cast<T*>(memory_->Take(n * sizeof(T))); }
        void deallocate(T* node, std::size_t n) noexcept { memory_->Give(node, n * sizeof(T)); }
        Memory* memory() const noexcept { return memory_; }
        template <class U>
        bool operator==(const NodeAllocator<U>& other) const noexcept
        {
            return memory_ == other.memory();
        }
        template <class U>
        bool operator!=(const NodeAllocator<U>& other) const noexcept
        {
            return memory_ != other.memory();
        }

    private:
        Memory* memory_;
    };
    using ByKey = std::set<Entry*, KeyOrder, NodeAllocator<Entry*>>;
    using ByExpiry = std::multiset<Entry*, ExpiryOrder, NodeAllocator<Entry*>>;
    // A new object's nodes, taken before it goes into the orders.
    struct Nodes {
        ByKey::node_type by_key;
        ByExpiry::node_type by_expiry;
    };
    struct EntryRelease {
        Memory* memory;
        void operator()(Entry* entry) const noexcept;
    };
    using EntryHolder = std::unique_ptr<Entry, EntryRelease>;

    EntryHolder NewEntry(const orx::vector_t<std::uint8_t>& key,
                         const orx::vector_t<std::uint8_t>& value, std::int64_t expiry);
    Nodes NewNodes(Entry* entry);
    // Out of both orders, out of the count, freed.
    void Remove(ByExpiry::iterator position) noexcept;

    mutable std::recursive_mutex mutex_;
    const orx::objptr_t<orx::IAllocator> allocator_;
    const std::uint32_t limit_bytes_;
    const Clock clock_;
    Memory memory_;
    std::uint32_t entry_count_ = 0;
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
