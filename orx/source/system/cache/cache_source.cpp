/*
 * Serves reads and writes on a random access store from sector-sized blocks in memory, and writes
 * changed sectors back on flush, on eviction and on close. Read, Write and ZeroGap get their
 * blocks from GetSectorData; when it has none to give, they may go to the store directly. Memory
 * is given up in two steps: a reservation moves blocks from the blocks count to the duty count,
 * and FreeMemoryUnsafe later unmaps them under the view's lock. Lock and counters live in the
 * reference-counted CacheSourceState, which can outlast the view.
 */
#include "cache_source.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <exception>
#include <ios>
#include <new>
#include <utility>

#include "orx/exception_mapping.h"
#include "orx/memory_cache.h"
#include "orx/trace_message.h"
#include "orx/trace_operands.h"

// Every trace line of a view starts with the operation, "@" and the view.
#define ORX_SOURCE_TRACE(level, operation)                                                       \
    ORX_TRACE(GetTracer(), (level)) << (operation) << "@" << AddressText(trace_id())

namespace orx {
namespace {

// A private anonymous mapping starts out zero-filled. MAP_FAILED is not a null pointer, so it is
// translated and callers need to test for null only.
std::uint8_t* MapBlock(std::uint32_t size)
{
    void* block =
        mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return block == MAP_FAILED ? nullptr : static_cast<std::uint8_t*>(block);
}

// The size must be the one given to MapBlock; the view passes sector_size_ to both.
void UnmapBlock(std::uint8_t* block, std::uint32_t size) { munmap(block, size); }

// Positions in trace lines of the sector operations are 32-bit, as the lines have always shown.
std::uint32_t Trace32(std::uint64_t position) { return static_cast<std::uint32_t>(position); }

}  // namespace

// ---- CacheSourceState ----

bool CacheSourceState::Lock::TryLockUnnested()
{
    if (!mutex_.try_lock())
        return false;
    // A nonzero depth after a successful try_lock means that an outer hold is still open and the
    // view is in the middle of an operation. The extra hold is given up and the call refused, so
    // that no blocks are taken away underneath that operation.
    if (depth_ != 0) {
        mutex_.unlock();
        return false;
    }
    // The lock stays held on success; the callers hand it to a lock_guard with adopt_lock, which
    // ends it.
    depth_ = 1;
    return true;
}

// Both kinds of failure end as null: the nothrow new returns it when memory is short, and an
// exception from the constructor is caught.
CacheSourceState* CacheSourceState::Create(CacheSource* owner, std::uint32_t sector_size) noexcept
{
    try {
        return new (std::nothrow) CacheSourceState(owner, sector_size);
    } catch (...) {
        return nullptr;
    }
}

// The object deletes itself with its last reference, so a caller must not touch it after giving up
// its own.
void CacheSourceState::Release() noexcept
{
    if (--refs_ == 0)
        delete this;
}

// Moves up to wanted blocks from blocks_ to duty_blocks_, leaves at least kept behind and returns
// the number moved. With 10 blocks, kept 4 and wanted 8 it takes min(6, 8) = 6. Nothing is
// unmapped here: a reservation is a debt that is settled later through TakeDuty.
std::uint32_t CacheSourceState::Reserve(std::uint32_t wanted, std::uint32_t kept) noexcept
{
    std::uint32_t current = blocks_.load();
    std::uint32_t taken;
    do {
        // Belongs inside the loop: a failed exchange puts the present count into current, and both
        // the limit and the share must be worked out from that value.
        if (current <= kept || wanted == 0)
            return 0;
        taken = std::min(current - kept, wanted);
    } while (!blocks_.compare_exchange_weak(current, current - taken));
    duty_blocks_ += taken;
    return taken;
}

// Claims up to most reserved blocks and returns how many it got. The exchange loop keeps two
// concurrent callers from claiming the same reservation.
std::uint32_t CacheSourceState::TakeDuty(std::uint32_t most) noexcept
{
    std::uint32_t current = duty_blocks_.load();
    std::uint32_t taken;
    do {
        taken = std::min(current, most);
        if (taken == 0)
            return 0;
    } while (!duty_blocks_.compare_exchange_weak(current, current - taken));
    return taken;
}

// Takes one block that has been unmapped outside a release out of the counters. If blocks_ is
// already 0, the blocks still counted are all reserved, so one reservation is ended instead and
// blocks_ cannot wrap below zero.
void CacheSourceState::ForgetBlock() noexcept
{
    std::uint32_t current = blocks_.load();
    while (current > 0) {
        if (blocks_.compare_exchange_weak(current, current - 1))
            return;
    }
    TakeDuty(1);
}

// Frees blocks that Reserve has set aside. Without wait it neither blocks on a busy view nor
// enters one that this thread is already working in; the job then goes to the cache through
// HandBack, as it does when locking throws.
void CacheSourceState::ReleaseReserved(MemoryCache& cache, std::uint32_t count, bool wait,
                                       std::uint32_t* total) noexcept
{
    try {
        if (wait)
            lock_.lock();
        else if (!lock_.TryLockUnnested())
            return cache.HandBack(*this, count, total);
    } catch (...) {
        return cache.HandBack(*this, count, total);
    }
    std::lock_guard<Lock> guard(lock_, std::adopt_lock);
    // Tested under the lock because the view's destructor calls Detach under the same lock; the
    // owner therefore cannot detach while FreeMemoryUnsafe is running.
    if (owner_) {
        owner_->FreeMemoryUnsafe(count, total);
        return;
    }
    // The owner has closed and unmapped every block: the reserved ones count as freed.
    *total += TakeDuty(count) * sector_size_;
}

// ---- CacheSource ----

CacheSource::CacheSource(IServiceLocator* locator)
    : ObjectRootEx(locator), sectors_(GetAllocator())
{
}

// Closes in a fixed order: flush, detach from the state, leave the cache, unmap the blocks,
// release the references. registered_ is true only if Initialize succeeded to its end; after an
// earlier failure there are no blocks to deal with, but the references already taken still have to
// go, which is why their release stands outside the condition.
CacheSource::~CacheSource()
{
    if (registered_) {
        try {
            std::lock_guard<CacheSourceState::Lock> guard(state_->lock());
            if ((flags_ & kCacheSourceNoFlushOnClose) == 0)
                FlushLocked();
            state_->Detach();
        } catch (...) {
            // Closing goes on: the view is released and cannot report anything.
        }
        cache_->Unregister(this);
        for (SectorEntry& entry : sectors_) {
            if (entry.block)
                UnmapBlock(entry.block, sector_size_);
        }
    }
    // Gives up only the view's own reference; another holder can go on using the lock and the
    // counters.
    if (state_)
        state_->Release();
    if (store_)
        store_->Release();
    if (cache_)
        static_cast<IMemoryCache*>(cache_)->Release();
}

// Must succeed before the view is used, as the other methods rely on state_, store_ and
// sector_size_ without testing them. On failure the references taken so far stay in the members,
// and the destructor releases them.
result_t CacheSource::Initialize(MemoryCache* cache, IRandomAccessIO* store,
                                 const CacheSourceParams& params) noexcept
{
    if (!store || !cache)
        return eInvalidArg;
    // Every position is split by the sector size.
    if (params.sectorSize == 0)
        return eInvalidArg;
    state_ = CacheSourceState::Create(this, params.sectorSize);
    if (!state_)
        return eOutOfMemory;
    cache_ = cache;
    static_cast<IMemoryCache*>(cache_)->AddRef();
    store_ = store;
    store_->AddRef();
    sector_size_ = params.sectorSize;
    private_sectors_ = params.privateSectors;
    flags_ = params.flags;

    return CallGuarded([&] {
        std::uint64_t size = 0;
        const result_t measured = store_->GetSize(&size);
        if (Failed(measured))
            return measured;
        size_ = size;
        if (size != 0) {
            // Rounds up without adding to size, which could overflow: 8193 bytes in sectors of
            // 4096 give 8192 / 4096 + 1 = 3. A size of 0 is kept out because size - 1 would wrap.
            const std::uint64_t count = (size - 1) / sector_size_ + 1;
            // Compared at 64 bits, before the cast below could cut a large count to a small one.
            if (count > vector_t<SectorEntry>::kMaxSize)
                return eUnspecifiedError;
            try {
                sectors_.resize(static_cast<std::uint32_t>(count));
            } catch (const std::exception&) {
                return eUnspecifiedError;
            }
            // These sectors already have content in the store. Without the flag GetSectorData
            // would report them as new and not load them.
            for (SectorEntry& entry : sectors_)
                entry.flags = kSectorStored;
        }
        ORX_SOURCE_TRACE(kTraceDebug, "Init")
            << ": sector=" << sector_size_ << ", private=" << private_sectors_
            << ", file size=" << Decimal64(size);
        const result_t registered = cache_->Register(this);
        // Makes the destructor flush and unregister, so it must follow the result of Register.
        registered_ = Succeeded(registered);
        return registered;
    });
}

// Returns the entry of a sector and grows the table when the index lies past its end. Growing can
// move the entries, so a reference from an earlier call must not be used after anything that may
// have grown the table.
SectorEntry& CacheSource::GetSectorEntry(std::uint64_t index)
{
    constexpr std::uint64_t kLimit = vector_t<SectorEntry>::kMaxSize;
    if (index >= sectors_.size()) {
        try {
            // One past the limit makes the table refuse, as it does when it cannot grow.
            sectors_.resize(static_cast<std::uint32_t>(std::min(index + 1, kLimit + 1)));
        } catch (const std::exception& error) {
            ORX_SOURCE_TRACE(kTraceError, "GetSectorEntry")
                << ": Cannot resize m_sectors - " << error.what();
            broken_ = true;
        }
    }
    // The index is limited before the cast, which would otherwise turn 0x100000003 into the valid
    // index 3.
    return sectors_.at(static_cast<std::uint32_t>(std::min(index, kLimit)));
}

// Chooses by position alone; neither lastAccess nor the dirty flag counts. With 6 sectors the
// order is 3, 2, 4, 1, 5, 0, and kNoVictim is returned if none of them has a block.
std::uint32_t CacheSource::FindVictim() const
{
    // Middle out: m, m - 1, m + 1, m - 2, ... up to 2m - 1 and down to 0.
    const std::uint32_t middle = sectors_.size() / 2;
    for (std::uint32_t step = 0; step < middle; ++step) {
        if (sectors_[middle + step].block)
            return middle + step;
        if (sectors_[middle - 1 - step].block)
            return middle - 1 - step;
    }
    return kNoVictim;
}

// Writes one sector's block back and marks it stored and clean. A sector inside the logical size
// must have a block. When the write fails the flags stay as they are, so the sector remains dirty
// and can be saved again later.
result_t CacheSource::SaveSector(std::uint32_t index)
{
    const std::uint64_t position = SectorPosition(index);
    const std::uint64_t size = size_;
    if (position >= size) {
        // Nothing of the sector lies inside the logical size any more.
        sectors_[index].flags &= ~(kSectorStored | kSectorDirty);
        return sOk;
    }
    std::uint32_t length = sector_size_;
    // Cuts the last sector at the logical size, so that the store does not grow beyond it: with
    // size 10000 and sectors of 4096, sector 2 writes 10000 - 8192 = 1808 bytes.
    if ((flags_ & kCacheSourceWholeSectors) == 0 && size - position < length)
        length = static_cast<std::uint32_t>(size - position);
    const std::uint8_t* const block = sectors_[index].block;
    const ConstByteRange data{block, block + length};
    const result_t written = store_->Write(position, &data);
    if (Failed(written)) {
        ORX_SOURCE_TRACE(kTraceError, "SaveSector")
            << ": Cannot write sector to file. error=0x" << std::hex << written;
        return written;
    }
    // Looked up again: the store may be a view whose write came back into this one.
    SectorEntry& entry = sectors_[index];
    entry.flags = static_cast<std::uint16_t>((entry.flags | kSectorStored) & ~kSectorDirty);
    return sOk;
}

// Moves the victim's block over to another sector, which leaves the block counts unchanged. kFresh
// means that the block was attached and still holds the victim's bytes, kFoundOne that the sector
// got a block in the meantime, kNone that there is no block to be had.
CacheSource::Attached CacheSource::TakeVictimBlock(std::uint32_t victim, std::uint64_t index)
{
    const bool dirty = (sectors_[victim].flags & kSectorDirty) != 0;
    ORX_SOURCE_TRACE(kTracePrint, "GetSectorData")
        << ": swap " << Trace32(SectorPosition(victim)) << "->" << Trace32(index * sector_size_)
        << (dirty ? ", dirty" : "");
    // The changes exist only in this block, so they must reach the store before it is reused. If
    // that fails, the victim keeps its block.
    if (dirty && Failed(SaveSector(victim)))
        return Attached::kNone;
    SectorEntry& entry = GetSectorEntry(index);
    if (entry.block)
        return Attached::kFoundOne;
    // The victim may have lost its block during the write-back; the exchange then yields null and
    // the caller learns kNone.
    entry.block = std::exchange(sectors_[victim].block, nullptr);
    return entry.block ? Attached::kFresh : Attached::kNone;
}

// Asks the cache for a block before mapping the memory. The exits after a successful AcquireBlock
// must return the block with the same is_private, or the cache would go on counting a block that
// does not exist.
CacheSource::Attached CacheSource::AttachFreshBlock(std::uint64_t index, bool is_private)
{
    if (Failed(cache_->AcquireBlock(this, sector_size_, is_private)))
        return Attached::kNone;
    SectorEntry& entry = GetSectorEntry(index);
    if (entry.block) {
        cache_->ReturnBlock(sector_size_, is_private);
        return Attached::kFoundOne;
    }
    std::uint8_t* block = MapBlock(sector_size_);
    if (!block) {
        cache_->ReturnBlock(sector_size_, is_private);
        return Attached::kNone;
    }
    entry.block = block;
    // Counted only once the block is in the table, so the failure paths above have no counter of
    // the view to put right.
    ++state_->blocks();
    if (is_private)
        private_bytes_ += sector_size_;
    return Attached::kFresh;
}

// Undoes an attachment in the table, the view's counters and the cache. fresh_private must tell
// how this block was just acquired; for one taken from a victim it is false, so private_bytes_
// stays as it is.
void CacheSource::DropBlock(SectorEntry& entry, bool fresh_private)
{
    UnmapBlock(entry.block, sector_size_);
    entry.block = nullptr;
    state_->ForgetBlock();
    cache_->ReturnBlock(sector_size_, fresh_private);
    if (fresh_private)
        private_bytes_ -= sector_size_;
}

// Finds or attaches the block of a sector and loads its content; the caller holds the view's lock.
// sOk with a null block means that no memory was to be had, and the caller decides whether to go
// to the store directly. is_new means that the sector has no content anywhere yet, so the caller
// must clear whatever it does not fill.
result_t CacheSource::GetSectorData(std::uint64_t index, bool for_write, bool* is_new,
                                    std::uint8_t** block)
{
    *is_new = false;
    *block = nullptr;
    // The cache and the store may come back into this view (a view of the same cache writing
    // a block back into it) and grow the table: after each call to them the entry is looked up
    // again by its index.
    bool loaded_now = false;
    bool fresh_private = false;
    if (!GetSectorEntry(index).block) {
        // With private_sectors_ at 4, a view that has 0 to 3 blocks asks for a private one.
        const bool is_private = state_->blocks() < private_sectors_;
        Attached attached = AttachFreshBlock(index, is_private);
        fresh_private = attached == Attached::kFresh && is_private;
        if (attached == Attached::kNone) {
            // Without a fresh block the view first reuses one of its own. Only if the search finds
            // none does it ask for a private block beyond its usual share, so that it has
            // something to work with.
            if (const std::uint32_t victim = FindVictim(); victim != kNoVictim) {
                attached = TakeVictimBlock(victim, index);
                if (attached == Attached::kNone)
                    return sOk;
            } else {
                attached = AttachFreshBlock(index, true);
                fresh_private = attached == Attached::kFresh;
            }
        }
        if (attached == Attached::kNone) {
            ORX_SOURCE_TRACE(kTraceError, "GetSectorData") << ": Cannot allocate required sector";
            return sOk;
        }
        loaded_now = attached == Attached::kFresh;
    }
    SectorEntry* entry = &GetSectorEntry(index);
    // Neither flag set means that the store has no content for this sector and nobody has written
    // to it, so there is nothing to load.
    if ((entry->flags & (kSectorStored | kSectorDirty)) == 0) {
        *is_new = true;
    } else if (loaded_now) {
        ORX_SOURCE_TRACE(kTracePrint, "GetSectorData")
            << ": load " << Trace32(index * sector_size_);
        // The address of the block is kept apart from the entry, since the entry can move during
        // the read.
        std::uint8_t* const loading = entry->block;
        ByteRange loaded{loading, loading + sector_size_};
        const result_t read = store_->Read(index * sector_size_, &loaded);
        entry = &GetSectorEntry(index);
        if (Failed(read)) {
            ORX_SOURCE_TRACE(kTraceError, "GetSectorData")
                << ": Cannot read sector from file. error=0x" << std::hex << read;
            // The block holds nothing of this sector (perhaps another sector's bytes): it must
            // not be served, and the next access tries the store again.
            DropBlock(*entry, fresh_private);
            return read;
        }
        // The store tells how much it read by moving loaded.end. The clamp keeps the count between
        // 0 and a whole sector, so the memset below stays inside the block.
        const std::uint32_t got = static_cast<std::uint32_t>(
            std::clamp<std::ptrdiff_t>(loaded.end - loading, 0, sector_size_));
        // A short read is normal at the end of a file: if 1808 of 4096 bytes arrive, the other
        // 2288 are cleared, because a block taken from a victim still holds the victim's bytes
        // there.
        if (got < sector_size_) {
            if ((flags_ & kCacheSourceWholeSectors) == 0)
                std::memset(loading + got, 0, sector_size_ - got);
            else
                ORX_SOURCE_TRACE(kTraceWarning, "GetSectorData")
                    << ": Cannot read full sector from file " << sector_size_ << "!=" << got;
        }
        entry->flags &= ~kSectorDirty;
    }
    // Set before the caller changes the block; the view's lock, still held, keeps a flush by
    // another thread from coming in between.
    if (for_write)
        entry->flags |= kSectorDirty;
    // ReserveExpiredShare compares this time with its cutoff.
    entry->lastAccess = cache_->Now();
    *block = entry->block;
    return sOk;
}

// Copies sector by sector up to the logical size, so a read across the end succeeds with fewer
// bytes and one beyond it with none. The end of the range is set last and marks what was copied,
// even when an error stops the loop halfway.
result_t CacheSource::Read(std::uint64_t position, ByteRange* range)
{
    if (!range || range->end < range->begin)
        return eInvalidArg;
    std::uint8_t* out = range->begin;
    std::uint64_t n = static_cast<std::uint64_t>(range->end - range->begin);
    range->end = range->begin;
    const result_t result = CallGuarded([&] {
        ORX_SOURCE_TRACE(kTracePrint, "Read") << ": pos=" << Decimal64(position) << ", size="
                                              << Decimal64(n);
        const std::uint64_t size = size_;
        if (n == 0 || position >= size)
            return sOk;
        n = std::min(n, size - position);
        std::lock_guard<CacheSourceState::Lock> guard(state_->lock());
        while (n > 0) {
            const std::uint64_t index = position / sector_size_;
            bool is_new = false;
            std::uint8_t* block = nullptr;
            const result_t got = GetSectorData(index, false, &is_new, &block);
            if (Failed(got))
                return got;
            // With sectors of 4096, position 5000 and 6000 bytes to go, this is sector 1 with
            // offset 904 and a chunk of 3192; the next pass starts at 8192 with offset 0 and takes
            // the remaining 2808.
            const std::uint32_t offset = static_cast<std::uint32_t>(position % sector_size_);
            const std::uint32_t chunk =
                static_cast<std::uint32_t>(std::min<std::uint64_t>(sector_size_ - offset, n));
            if (block) {
                // A sector without content reads as zeros, while its block may still hold another
                // sector's bytes. Reading sets no flag, so the sector still counts as new
                // afterwards.
                if (is_new)
                    std::memset(block, 0, sector_size_);
                std::memcpy(out, block + offset, chunk);
            } else if (DirectAccessAllowed()) {
                ORX_SOURCE_TRACE(kTracePrint, "Read") << ": fallback load from "
                                                      << Decimal64(position) << ", " << chunk
                                                      << " bytes";
                ByteRange direct{out, out + chunk};
                const result_t read = store_->Read(position, &direct);
                if (Failed(read)) {
                    ORX_SOURCE_TRACE(kTraceError, "Read")
                        << ": Cannot read sector directly from file. error=0x" << std::hex << read;
                    return read;
                }
                const std::ptrdiff_t arrived =
                    std::clamp<std::ptrdiff_t>(direct.end - out, 0, chunk);
                // Bytes inside the logical size that the store did not deliver read as zeros.
                std::memset(out + arrived, 0, chunk - arrived);
            } else {
                return eOutOfMemory;
            }
            position += chunk;
            out += chunk;
            n -= chunk;
        }
        return sOk;
    });
    range->end = out;
    return result;
}

// Sends pieces of one static buffer and needs no memory of its own, as it runs when no block could
// be had. 10000 bytes go out as 4096, 4096 and 1808.
result_t CacheSource::WriteZerosDirectly(std::uint64_t position, std::uint32_t count)
{
    static const std::uint8_t kZeros[4096] = {};
    while (count > 0) {
        const std::uint32_t piece = std::min<std::uint32_t>(count, sizeof kZeros);
        const ConstByteRange zeros{kZeros, kZeros + piece};
        const result_t written = store_->Write(position, &zeros);
        if (Failed(written))
            return written;
        position += piece;
        count -= piece;
    }
    return sOk;
}

result_t CacheSource::ZeroGap(std::uint64_t size, std::uint64_t position)
{
    // What lies between the old end and the write must read back as zeros, whatever the
    // block or the store held there before.
    const std::uint64_t index = size / sector_size_;
    const std::uint32_t offset = static_cast<std::uint32_t>(size % sector_size_);
    // The gap ends at the write or at the sector's end, whichever comes first. With size 5000 and
    // sectors of 4096 the offset is 904; a write at 6000 gives a gap of 1000, one at 20000 a gap
    // of 3192.
    const std::uint32_t gap =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(sector_size_ - offset, position - size));
    bool is_new = false;
    std::uint8_t* block = nullptr;
    // Requested for writing, so that the cleared block is marked dirty and the zeros get saved.
    const result_t got = GetSectorData(index, true, &is_new, &block);
    if (Failed(got))
        return got;
    if (block) {
        // A block without content is cleared whole: none of it may reach the store as it is.
        if (is_new)
            std::memset(block, 0, sector_size_);
        else
            std::memset(block + offset, 0, gap);
        return sOk;
    }
    if (!DirectAccessAllowed())
        return eOutOfMemory;
    const result_t written = WriteZerosDirectly(size, gap);
    if (Failed(written)) {
        ORX_SOURCE_TRACE(kTraceError, "Write")
            << ": Cannot write sector directly to file. error=0x" << std::hex << written;
        return written;
    }
    // The zeros are in the store now, so a later access has to load the sector and must not take
    // it for new. The entry is looked up only after the writes, which may have grown the table.
    SectorEntry& entry = GetSectorEntry(index);
    entry.flags = static_cast<std::uint16_t>((entry.flags | kSectorStored) & ~kSectorDirty);
    return sOk;
}

result_t CacheSource::Write(std::uint64_t position, const ConstByteRange* range)
{
    if (!range || range->end < range->begin)
        return eInvalidArg;
    const std::uint8_t* in = range->begin;
    std::uint64_t n = static_cast<std::uint64_t>(range->end - range->begin);
    // The end of the write must be a position.
    if (n > UINT64_MAX - position)
        return eInvalidArg;
    return CallGuarded([&] {
        ORX_SOURCE_TRACE(kTracePrint, "Write") << ": pos=" << Decimal64(position) << ", size="
                                               << Decimal64(n);
        if (n == 0)
            return sOk;
        std::lock_guard<CacheSourceState::Lock> guard(state_->lock());
        const std::uint64_t old_size = size_;
        // True when old content follows the end of the write. It is worked out before the loop,
        // because size_ grows with the chunks; the sum cannot overflow after the check above.
        const bool ends_inside = position <= old_size && position + n < old_size;
        // Cleared before any data is written; if this fails, the write ends with size_ not yet
        // raised.
        if (position > old_size) {
            const result_t zeroed = ZeroGap(old_size, position);
            if (Failed(zeroed))
                return zeroed;
        }
        while (n > 0) {
            const std::uint64_t index = position / sector_size_;
            bool is_new = false;
            std::uint8_t* block = nullptr;
            const result_t got = GetSectorData(index, true, &is_new, &block);
            if (Failed(got))
                return got;
            const std::uint32_t offset = static_cast<std::uint32_t>(position % sector_size_);
            const std::uint32_t chunk =
                static_cast<std::uint32_t>(std::min<std::uint64_t>(sector_size_ - offset, n));
            if (block) {
                std::memcpy(block + offset, in, chunk);
                // A new block may hold foreign bytes around the chunk. Those in front are cleared,
                // those behind only if the logical size reaches past the write; otherwise they lie
                // beyond the end, and ZeroGap clears what a later write skips.
                if (is_new && chunk < sector_size_) {
                    std::memset(block, 0, offset);
                    if (ends_inside)
                        std::memset(block + offset + chunk, 0, sector_size_ - offset - chunk);
                }
            } else if (DirectAccessAllowed()) {
                ORX_SOURCE_TRACE(kTracePrint, "Write") << ": fallback write to "
                                                       << Decimal64(position) << ", " << chunk
                                                       << " bytes";
                const ConstByteRange direct{in, in + chunk};
                const result_t written = store_->Write(position, &direct);
                if (Failed(written)) {
                    ORX_SOURCE_TRACE(kTraceError, "Write")
                        << ": Cannot write sector directly to file. error=0x" << std::hex
                        << written;
                    return written;
                }
                // The data went past the blocks into the store; without the stored flag a later
                // read would take the sector for new and return zeros.
                SectorEntry& entry = GetSectorEntry(index);
                entry.flags =
                    static_cast<std::uint16_t>((entry.flags | kSectorStored) & ~kSectorDirty);
            } else {
                return eOutOfMemory;
            }
            position += chunk;
            in += chunk;
            n -= chunk;
            // Raised after each chunk, so if a later one fails, those already written lie inside
            // the size. A write within the old size does not lower it.
            if (position > size_)
                size_ = position;
        }
        return sOk;
    });
}

// Runs with the view's lock held. The first failure ends it, and the sectors not yet saved stay
// dirty for a later flush.
result_t CacheSource::FlushLocked()
{
    // Goes by index and reads the table's size on each pass, because SaveSector may lead back into
    // this view and grow the table.
    for (std::uint32_t index = 0; index < sectors_.size(); ++index) {
        const SectorEntry& entry = sectors_[index];
        if ((entry.flags & kSectorDirty) && entry.block) {
            const result_t saved = SaveSector(index);
            if (Failed(saved))
                return saved;
        }
    }
    return store_->Flush();
}

result_t CacheSource::Flush()
{
    return CallGuarded([&] {
        std::lock_guard<CacheSourceState::Lock> guard(state_->lock());
        return FlushLocked();
    });
}

// Gives the logical size, which already includes data that is still only in blocks.
result_t CacheSource::GetSize(std::uint64_t* size)
{
    if (!size)
        return eInvalidArg;
    *size = size_;
    return sOk;
}

// Changes the logical size alone; store and blocks are not touched here. After a cut, SaveSector
// drops the flags of sectors that now lie beyond the end and does not write them.
result_t CacheSource::SetSize(std::uint64_t size)
{
    size_ = size;
    return sOk;
}

// Reserves whole sectors towards *needed bytes and leaves in it what they do not cover. For 10000
// bytes and sectors of 4096 it wants 3: if it gets them *needed becomes 0, with only 2 it becomes
// 10000 - 8192 = 1808. It works on the counters alone and does not take the view's lock.
std::uint32_t CacheSource::ReserveReclaimableShare(std::uint32_t* needed) noexcept
{
    if (*needed == 0)
        return 0;
    const std::uint32_t wanted = (*needed - 1) / sector_size_ + 1;
    const std::uint32_t count = state_->Reserve(wanted, private_sectors_);
    // Multiplied at 64 bits, as the product can exceed 32. The subtraction below runs only when
    // covered is less than *needed, so its cast loses nothing.
    const std::uint64_t covered = static_cast<std::uint64_t>(count) * sector_size_;
    *needed = covered >= *needed ? 0 : *needed - static_cast<std::uint32_t>(covered);
    return count;
}

// Reserves as many blocks as were last used before the cutoff, within the limit of
// private_sectors_. Only the number is passed on: FreeMemoryUnsafe picks its blocks through
// FindVictim, so those released need not be the expired ones.
std::uint32_t CacheSource::ReserveExpiredShare(DateTime cutoff) noexcept
{
    // A first test that spares the lock; Reserve applies the limit again to the count it finds
    // then.
    if (state_->blocks() <= private_sectors_)
        return 0;
    // The table is only read under the view's lock; a view at work is left alone this time.
    if (!state_->lock().TryLockUnnested())
        return 0;
    std::lock_guard<CacheSourceState::Lock> guard(state_->lock(), std::adopt_lock);
    const std::uint32_t expired = static_cast<std::uint32_t>(
        std::count_if(sectors_.begin(), sectors_.end(), [cutoff](const SectorEntry& entry) {
            return entry.block && entry.lastAccess < cutoff;
        }));
    return state_->Reserve(expired, private_sectors_);
}

// Needs the view's lock, which ReleaseReserved holds. Unmaps up to count blocks, each against one
// reservation, and adds their bytes to *total. It stops early when blocks or reservations run out
// or a dirty sector cannot be saved.
void CacheSource::FreeMemoryUnsafe(std::uint32_t count, std::uint32_t* total) noexcept
{
    ORX_SOURCE_TRACE(kTracePrint, "FreeMemoryUnsafe")
        << ": sectorCount=" << count << ", curr.blocks=" << state_->blocks().load()
        << ", duty blocks=" << state_->duty_blocks();
    while (count > 0 && state_->duty_blocks() > 0) {
        const std::uint32_t victim = FindVictim();
        if (victim == kNoVictim)
            break;
        if (sectors_[victim].flags & kSectorDirty) {
            const result_t saved = SaveSector(victim);
            if (Failed(saved)) {
                ORX_SOURCE_TRACE(kTraceError, "FreeMemoryUnsafe")
                    << ": Cannot write sector to file. error=0x" << std::hex << saved;
                break;
            }
        }
        // Looked up again after the write-back; another pass may have ended the last
        // reservation in the meantime.
        SectorEntry& entry = sectors_[victim];
        // The block is tested first and the reservation claimed last, after everything that can
        // fail, so a reservation is used up only for a block that is really unmapped.
        if (!entry.block || state_->TakeDuty(1) == 0)
            break;
        UnmapBlock(entry.block, sector_size_);
        entry.block = nullptr;
        *total += sector_size_;
        --count;
    }
    // Blocks that were not freed are still mapped, so their reservations turn back into ordinary
    // blocks. If 5 were asked and 3 freed, up to 2 go back; TakeDuty limits this to the
    // reservations still open.
    if (count > 0) {
        const std::uint32_t returned = state_->TakeDuty(count);
        state_->blocks() += returned;
        ORX_SOURCE_TRACE(kTraceDebug, "FreeMemoryUnsafe")
            << ": Cannot release " << returned << " duty sectors, asked " << count;
    }
}

}  // namespace orx
