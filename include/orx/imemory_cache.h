// The memory cache: cached views of large byte stores, one memory block per fixed-size sector,
// under one process-wide budget.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orx/iobject.h"
#include "orx/memory_cache_settings.h"

namespace orx {

class IRandomAccessIO;

// How a cached view splits and keeps its store.
struct CacheSourceParams {
    // Bytes of one sector and of the memory block that holds it.
    std::uint32_t sectorSize;
    // How many of the view's blocks count as private memory of the cache.
    std::uint32_t privateSectors;
    // A combination of the kCacheSource... flags.
    std::uint32_t flags;
};

// Changed sectors are not written back when the view closes.
constexpr std::uint32_t kCacheSourceNoFlushOnClose = 0x1;
// Sectors are always written whole, short store reads are not padded, and the store is never
// read or written directly when no block can be had.
constexpr std::uint32_t kCacheSourceWholeSectors = 0x2;

// The budget in the cache's own units.
struct MemoryCacheLimits {
    // Bytes: shrinking stops at the low limit; no block is granted beyond the high limit.
    std::uint32_t lowLimit;
    std::uint32_t highLimit;
    // 100-ns ticks: sectors not used for this long give their blocks up when shrinking.
    std::int64_t shrinkAge;
};

#if defined(__i386__)
static_assert(sizeof(CacheSourceParams) == 12);
static_assert(sizeof(MemoryCacheLimits) == 16 && offsetof(MemoryCacheLimits, shrinkAge) == 8);
#endif

class IMemoryCache : public IObject {
public:
    static constexpr iid_t interface_id = 0xA574505F;

    // A cached view of `store`, registered with this cache, in *out.
    virtual result_t CreateSource(const CacheSourceParams* params, IRandomAccessIO* store,
                                  IRandomAccessIO** out) = 0;
    // Takes back the blocks of sectors not used within the shrink age, down to the low limit.
    virtual result_t ShrinkUsedMemory() = 0;

protected:
    ~IMemoryCache() = default;
};

class IMemoryCacheLimitsSetter : public IObject {
public:
    static constexpr iid_t interface_id = 0xE6F54175;

    virtual result_t SetSettings(const MemoryCacheLimits* limits) = 0;

protected:
    ~IMemoryCacheLimitsSetter() = default;
};

class IMemoryCacheLimits : public IMemoryCacheLimitsSetter {
public:
    static constexpr iid_t interface_id = 0x9B94957F;

    virtual result_t GetSettings(MemoryCacheLimits* limits) = 0;

protected:
    ~IMemoryCacheLimits() = default;
};

// The settings record form: sizes in bytes, the age in milliseconds.
class IMemoryCacheSettings2Setter : public IObject {
public:
    static constexpr iid_t interface_id = 0x3A5CCEFF;

    // Limits of 4 GiB or more are refused with eOutOfMemory and change nothing.
    virtual result_t SetSettings(const MemoryCacheSettings2* settings) = 0;

protected:
    ~IMemoryCacheSettings2Setter() = default;
};

class IMemoryCacheSettings2 : public IMemoryCacheSettings2Setter {
public:
    static constexpr iid_t interface_id = 0xDAF44635;

    virtual result_t GetSettings(MemoryCacheSettings2* settings) = 0;

protected:
    ~IMemoryCacheSettings2() = default;
};

}  // namespace orx
