// A cached view of a random-access store (its swap file): the store split into sectors, recently
// used sectors kept in memory blocks that the memory cache grants, loaded on first touch,
// written back when their block is taken away or on Flush, and direct store access when no block
// can be had.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "orx/datetime.h"
#include "orx/imemory_cache.h"
#include "orx/interface_list.h"
#include "orx/irandom_access_io.h"
#include "orx/object.h"
#include "orx/object_root.h"
#include "orx/objptr.h"
#include "orx/vector.h"

namespace orx {

class MemoryCache;
class CacheSource;

// The part of a view that the memory cache's passes share: a pass that reserved blocks of a view
// finishes against it even when the view has closed in the meantime.
class CacheSourceState {
public:
    // The view's lock: Read, Write, Flush and the release of blocks run under it. It is
    // recursive for the view's own nested calls; a pass of the cache never takes it where it
    // is already held (see TryLockUnnested).
    class Lock {
    public:
        void lock()
        {
            mutex_.lock();
            ++depth_;
        }
        void unlock()
        {
            --depth_;
            mutex_.unlock();
        }
        // Takes the lock only when nobody holds it, this thread included.
        bool TryLockUnnested();

    private:
        std::recursive_mutex mutex_;
        int depth_ = 0;  // changed only by the holder
    };

    // The first reference; null on exhausted memory.
    static CacheSourceState* Create(CacheSource* owner, std::uint32_t sector_size) noexcept;

    void AddRef() noexcept { ++refs_; }
    void Release() noexcept;

    Lock& lock() { return lock_; }
    std::uint32_t sector_size() const { return sector_size_; }
    std::uint32_t duty_blocks() const { return duty_blocks_; }

    // The view's attached blocks minus those reserved for release. It is kept here rather than
    // in the view so that a pass can hand a reservation back without touching a view that may
    // be gone.
    std::atomic<std::uint32_t>& blocks() { return blocks_; }

    // Moves up to `wanted` of the blocks above `kept` from the block count to the duty blocks;
    // returns how many.
    std::uint32_t Reserve(std::uint32_t wanted, std::uint32_t kept) noexcept;
    // Ends up to `most` reservations (never more than there are); returns how many.
    std::uint32_t TakeDuty(std::uint32_t most) noexcept;

    // Frees `count` reserved blocks (the owner picks them) and adds their bytes to *total; once
    // the owner has closed, the reserved blocks are gone with it and only counted. `wait` false:
    // a view whose lock is taken is not waited for (it may itself be waiting for the cache); its
    // reservation is handed back instead.
    void ReleaseReserved(MemoryCache& cache, std::uint32_t count, bool wait,
                         std::uint32_t* total) noexcept;

    // Under the owner's lock: the owner closes.
    void Detach() { owner_ = nullptr; }
    // Under the cache's mutex: the view has left the cache's list.
    void MarkUnregistered() { registered_ = false; }
    bool registered() const { return registered_; }

    // One attached block goes without the cache's help (its bytes are returned by the owner):
    // taken off the block count, or off the reservations when all of them are reserved.
    void ForgetBlock() noexcept;

private:
    CacheSourceState(CacheSource* owner, std::uint32_t sector_size)
        : owner_(owner), sector_size_(sector_size)
    {
    }

    std::atomic<std::uint32_t> refs_{1};
    CacheSource* owner_;  // guarded by lock_
    Lock lock_;
    std::atomic<std::uint32_t> duty_blocks_{0};
    std::atomic<std::uint32_t> blocks_{0};
    const std::uint32_t sector_size_;
    bool registered_ = true;  // guarded by the cache's mutex
};

// One sector of the view.
struct SectorEntry {
    // 1601-01-01 minus one tick: never used.
    DateTime lastAccess{DateTime::kNoTimeTicks};
    std::uint8_t* block = nullptr;
    std::uint16_t flags = 0;
};

// The store holds this sector's data.
constexpr std::uint16_t kSectorStored = 0x1;
// The block holds changes not yet written to the store.
constexpr std::uint16_t kSectorDirty = 0x2;

class CacheSource : public IRandomAccessIO, public ObjectRootEx<AllocatorTracerLocatorStrategy> {
public:
    using Interfaces = InterfaceList<IRandomAccessIO>;
    using CreationPolicy = LocatorObjectFactory;

    // A state reference and a count, as the cache's passes keep them.
    struct Reservation {
        objptr_t<CacheSourceState> state;
        std::uint32_t count;
    };
    using ReservationList = vector_t<Reservation>;

    // Takes the cache, the store and the params, marks the sectors the store already holds and
    // registers with the cache.
    result_t Initialize(MemoryCache* cache, IRandomAccessIO* store,
                        const CacheSourceParams& params) noexcept;

    result_t Read(std::uint64_t position, ByteRange* range) override;
    result_t Write(std::uint64_t position, const ConstByteRange* range) override;
    result_t Flush() override;
    result_t GetSize(std::uint64_t* size) override;
    result_t SetSize(std::uint64_t size) override;

    // The cache's side, under the cache's mutex. Both reserve the blocks they report.

    // Up to ceil(*needed / sector size) of the blocks beyond the private ones; *needed goes down
    // by that many sectors (not below 0).
    std::uint32_t ReserveReclaimableShare(std::uint32_t* needed) noexcept;
    // The blocks beyond the private ones whose sectors were last used before `cutoff`; a view
    // that is busy right now has none.
    std::uint32_t ReserveExpiredShare(DateTime cutoff) noexcept;
    // Under the state's lock, the owner alive: frees up to `count` reserved blocks, chosen as
    // victims, and adds their bytes to *total.
    void FreeMemoryUnsafe(std::uint32_t count, std::uint32_t* total) noexcept;

    CacheSourceState* state() const { return state_; }
    // Bytes that this view added to the cache's private count.
    std::uint32_t private_bytes() const { return private_bytes_; }
    // The pointer that traces show.
    const void* trace_id() const { return static_cast<const IRandomAccessIO*>(this); }

    // Links of the cache's list, guarded by the cache's mutex.
    CacheSource* previous = nullptr;
    CacheSource* next = nullptr;

protected:
    explicit CacheSource(IServiceLocator* locator);
    // Closing: the changed sectors are written back unless the params say not to, the state is
    // detached, the view leaves the cache and its blocks are unmapped.
    ~CacheSource();

private:
    static constexpr std::uint32_t kNoVictim = 0xFFFFFFFFu;

    std::uint64_t SectorPosition(std::uint32_t index) const
    {
        return static_cast<std::uint64_t>(index) * sector_size_;
    }
    // The entry of `index`, the table grown to reach it; a table that cannot grow marks the view
    // broken and throws std::out_of_range.
    SectorEntry& GetSectorEntry(std::uint64_t index);
    std::uint32_t FindVictim() const;
    result_t SaveSector(std::uint32_t index);
    // The block of sector `index`, loaded when it was attached just now; null when no block
    // could be had. A failed load is returned and leaves the entry without a block.
    result_t GetSectorData(std::uint64_t index, bool for_write, bool* is_new,
                           std::uint8_t** block);
    // How the entry of a sector came by its block.
    enum class Attached { kNone, kFresh, kFoundOne };
    // A fresh block for the entry of `index`, granted by the cache and mapped. The grant may
    // have another view write back into this one: the entry is looked up again afterwards, and
    // one that got a block meanwhile keeps it (kFoundOne; the grant goes back).
    Attached AttachFreshBlock(std::uint64_t index, bool is_private);
    // The block of sector `victim` for sector `index`, written back first when it was changed;
    // kNone when the write-back failed.
    Attached TakeVictimBlock(std::uint32_t victim, std::uint64_t index);
    // Undoes the attachment of a block that could not be loaded; `fresh_private` when it was
    // granted just now as a private block.
    void DropBlock(SectorEntry& entry, bool fresh_private);
    // Writes `count` zero bytes straight to the store at `position`.
    result_t WriteZerosDirectly(std::uint64_t position, std::uint32_t count);
    // Clears what lies between the old logical end `size` and a write at `position`.
    result_t ZeroGap(std::uint64_t size, std::uint64_t position);
    result_t FlushLocked();
    bool DirectAccessAllowed() const
    {
        return (flags_ & kCacheSourceWholeSectors) == 0 && !broken_;
    }

    MemoryCache* cache_ = nullptr;  // held reference
    IRandomAccessIO* store_ = nullptr;  // held reference
    CacheSourceState* state_ = nullptr;  // held reference
    std::uint32_t sector_size_ = 65536;
    std::uint32_t private_sectors_ = 0;
    std::uint32_t flags_ = 0;
    vector_t<SectorEntry> sectors_;
    std::atomic<std::uint64_t> size_{0};
    bool broken_ = false;
    bool registered_ = false;
    std::uint32_t private_bytes_ = 0;
};

}  // namespace orx
