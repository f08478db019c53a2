// The memory cache (class 0x81AC2EDF): owns the budget of every cached view it hands out,
// accounts each block they map, refuses blocks beyond its high limit unless other views can give
// some back, and on request takes back the blocks of sectors that have not been used for the
// shrink age. Blocks are anonymous private memory mappings, one per sector.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "orx/datetime.h"
#include "orx/imemory_cache.h"
#include "orx/interface_list.h"
#include "orx/object.h"
#include "orx/object_root.h"

namespace orx {

class CacheSource;
class CacheSourceState;

class MemoryCache : public IMemoryCache,
                    public IMemoryCacheLimits,
                    public IMemoryCacheSettings2,
                    public ObjectRootEx<AllocatorTracerLocatorStrategy> {
public:
    static constexpr clsid_t class_id = 0x81AC2EDF;

    using Interfaces = InterfaceList<IMemoryCache, IMemoryCacheLimitsSetter, IMemoryCacheLimits,
                                     IMemoryCacheSettings2Setter, IMemoryCacheSettings2>;
    using CreationPolicy = LocatorObjectFactory;
    // Where the cache and its views read the time (sector ages and the shrink cut-off).
    using Clock = DateTime (*)();

    result_t CreateSource(const CacheSourceParams* params, IRandomAccessIO* store,
                          IRandomAccessIO** out) override;
    result_t ShrinkUsedMemory() override;
    result_t SetSettings(const MemoryCacheLimits* limits) override;
    result_t GetSettings(MemoryCacheLimits* limits) override;
    result_t SetSettings(const MemoryCacheSettings2* settings) override;
    result_t GetSettings(MemoryCacheSettings2* settings) override;

    // The operations of the views (same module).

    // Adds a view to the end of the list. eUnspecifiedError for null.
    result_t Register(CacheSource* source) noexcept;
    // Takes a closing view off the list with the bytes of the blocks it still has.
    result_t Unregister(CacheSource* source) noexcept;
    // Accounts a new block of `size` bytes for `source`, taking room back from other views when
    // the high limit is reached; eOutOfMemory when it cannot be had.
    result_t AcquireBlock(CacheSource* source, std::uint32_t size, bool is_private) noexcept;
    // Gives back the bytes of a block that was accounted and is not kept after all.
    void ReturnBlock(std::uint32_t size, bool is_private) noexcept;
    // Ends a reservation of `count` blocks of `state` that could not be freed: blocks of a view
    // still registered go back to it; those of a view that has left are gone with it and are
    // added to *freed.
    void HandBack(CacheSourceState& state, std::uint32_t count, std::uint32_t* freed) noexcept;
    DateTime Now() const { return clock_(); }

    // Tests set a clock of their own.
    void set_clock(Clock clock) { clock_ = clock; }
    std::uint32_t allocated_bytes() const { return allocated_; }
    std::uint32_t private_bytes() const { return private_; }

protected:
    explicit MemoryCache(IServiceLocator* locator);
    // No view can remain: each holds a reference on the cache.
    ~MemoryCache() = default;

private:
    void SetLimits(std::uint32_t low, std::uint32_t high);
    // Has the other views give up `needed` bytes of blocks; *freed is what they gave.
    result_t Reclaim(CacheSource* requester, std::uint32_t needed, std::uint32_t* freed);
    void ShrinkToAge();

    std::atomic<std::uint32_t> allocated_{0};
    // The part of allocated_ that belongs to blocks counted as private.
    std::atomic<std::uint32_t> private_{0};
    std::atomic<std::int64_t> shrink_age_{0};
    std::atomic<std::uint32_t> low_{0};
    std::atomic<std::uint32_t> high_{0};
    // Guards the view list; held while views reserve their shares, never while blocks are freed.
    std::recursive_mutex mutex_;
    CacheSource* first_ = nullptr;
    CacheSource* last_ = nullptr;
    std::uint32_t source_count_ = 0;
    Clock clock_ = &DateTime::Current;
};

}  // namespace orx
