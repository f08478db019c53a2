/*
 * Keeps a byte budget for the blocks of the registered views: a view acquires the bytes of a block
 * before attaching it. A request that would pass the high limit makes other views give up blocks
 * beyond their private ones, and a shrink pass does the same for blocks unused for too long. Both
 * passes reserve blocks under the cache's mutex and free them after that scope ends, so that
 * write-back does not run inside it. The freed bytes leave the total only when the pass is over.
 */
#include "orx/memory_cache.h"

#include <algorithm>
#include <cstdint>
#include <ios>

#include "cache_source.h"
#include "orx/exception_mapping.h"
#include "orx/trace_message.h"
#include "orx/trace_operands.h"

namespace orx {
namespace {

// The settings record gives the shrink age in milliseconds, the cache keeps 100-ns ticks.
constexpr std::int64_t kTicksPerMillisecond = 10000;

bool Above32Bits(std::uint64_t value) { return (value >> 32) != 0; }

// `now` minus `age`, held within the tick range (the age comes from the caller unchecked).
DateTime CutoffBefore(DateTime now, std::int64_t age)
{
    std::int64_t ticks;
    // A positive age can overflow only downwards and a negative one only upwards. At INT64_MIN no
    // sector counts as expired, since no access time is earlier.
    if (__builtin_sub_overflow(now.ticks(), age, &ticks))
        ticks = age > 0 ? INT64_MIN : INT64_MAX;
    return DateTime(ticks);
}

// Adds `size` to `counter` unless the sum would pass `limit`.
bool AddWithin(std::atomic<std::uint32_t>& counter, std::uint32_t size, std::uint32_t limit)
{
    std::uint32_t current = counter.load();
    do {
        // Summed in 64 bits: 0xFFFFF000 + 0x2000 would wrap to 0x1000 in 32 bits and seem to fit.
        // A failed exchange reloads `current`, so the limit is checked again against the new
        // value.
        if (static_cast<std::uint64_t>(current) + size > limit)
            return false;
    } while (!counter.compare_exchange_weak(current, current + size));
    return true;
}

}  // namespace

MemoryCache::MemoryCache(IServiceLocator* locator) : ObjectRootEx(locator) {}

result_t MemoryCache::CreateSource(const CacheSourceParams* params, IRandomAccessIO* store,
                                   IRandomAccessIO** out)
{
    if (!params || !out)
        return eInvalidArg;
    Object<CacheSource, LocatorObjectFactory>* source = nullptr;
    const result_t made = LocatorObjectFactory::Create<CacheSource>(GetServiceLocator(), &source);
    if (Failed(made))
        return made;
    const result_t initialized = source->Initialize(this, store, *params);
    if (Failed(initialized)) {
        source->Release();
        return initialized;
    }
    return detail::HandOut(source, IRandomAccessIO::interface_id, reinterpret_cast<void**>(out));
}

result_t MemoryCache::ShrinkUsedMemory()
{
    return CallGuarded([&] {
        ShrinkToAge();
        return sOk;
    });
}

result_t MemoryCache::SetSettings(const MemoryCacheLimits* limits)
{
    if (!limits)
        return eInvalidArg;
    return CallGuarded([&] {
        // The age is stored first because SetLimits may start a shrink pass at once, and that pass
        // uses it.
        shrink_age_ = limits->shrinkAge;
        SetLimits(limits->lowLimit, limits->highLimit);
        return sOk;
    });
}

result_t MemoryCache::GetSettings(MemoryCacheLimits* limits)
{
    if (!limits)
        return eInvalidArg;
    limits->lowLimit = low_;
    limits->highLimit = high_;
    limits->shrinkAge = shrink_age_;
    return sOk;
}

result_t MemoryCache::SetSettings(const MemoryCacheSettings2* settings)
{
    if (!settings)
        return eInvalidArg;
    // Sizes are counted in 32 bits here, so a larger limit is refused before the age or either
    // limit changes.
    if (Above32Bits(settings->minimumCacheSize) || Above32Bits(settings->maximumCacheSize))
        return eOutOfMemory;
    return CallGuarded([&] {
        // Widened before the multiplication: 600000 ms make 6000000000 ticks, more than 32 bits
        // hold.
        shrink_age_ = static_cast<std::int64_t>(settings->shrinkAgeLimit) * kTicksPerMillisecond;
        SetLimits(static_cast<std::uint32_t>(settings->minimumCacheSize),
                  static_cast<std::uint32_t>(settings->maximumCacheSize));
        return sOk;
    });
}

result_t MemoryCache::GetSettings(MemoryCacheSettings2* settings)
{
    if (!settings)
        return eInvalidArg;
    settings->minimumCacheSize = low_;
    settings->maximumCacheSize = high_;
    // Rounds towards zero: an age of 15000 ticks set through the other overload reads back as 1
    // ms.
    settings->shrinkAgeLimit = static_cast<std::uint32_t>(shrink_age_ / kTicksPerMillisecond);
    return sOk;
}

void MemoryCache::SetLimits(std::uint32_t low, std::uint32_t high)
{
    ORX_TRACE(GetTracer(), kTraceImportant)
        << "cache\tset limits: low=" << low << ", high=" << high;
    high_ = high;
    low_ = low;
    // Only blocks past the shrink age go, so usage may stay above the new limit; later requests
    // then have to reclaim before they are granted.
    if (allocated_ > high)
        ShrinkToAge();
}

result_t MemoryCache::Register(CacheSource* source) noexcept
{
    if (!source)
        return eUnspecifiedError;
    return CallGuarded([&] {
        std::uint32_t count;
        {
            std::lock_guard<std::recursive_mutex> guard(mutex_);
            source->previous = last_;
            source->next = nullptr;
            (last_ ? last_->next : first_) = source;
            last_ = source;
            // Copied under the mutex, so the trace below shows this registration's own number even
            // when another view registers meanwhile.
            count = ++source_count_;
        }
        ORX_TRACE(GetTracer(), kTraceDebug)
            << "Register" << ": source=" << AddressText(source->trace_id())
            << ", source count=" << count;
        return sOk;
    });
}

result_t MemoryCache::Unregister(CacheSource* source) noexcept
{
    if (!source)
        return eUnspecifiedError;
    return CallGuarded([&] {
        ORX_TRACE(GetTracer(), kTraceDebug)
            << "Unregister" << ": source=" << AddressText(source->trace_id()) << " - closing";
        std::lock_guard<std::recursive_mutex> guard(mutex_);
        CacheSourceState& state = *source->state();
        // Reserved blocks are not in blocks(), so their bytes stay in the total until the pass
        // that reserved them subtracts them. With 5 attached blocks, 2 of them reserved, 3 are
        // taken off here and 2 by the pass.
        allocated_ -= state.blocks() * state.sector_size();
        private_ -= source->private_bytes();
        state.MarkUnregistered();
        (source->previous ? source->previous->next : first_) = source->next;
        (source->next ? source->next->previous : last_) = source->previous;
        source->previous = source->next = nullptr;
        --source_count_;
        return sOk;
    });
}

result_t MemoryCache::AcquireBlock(CacheSource* source, std::uint32_t size,
                                   bool is_private) noexcept
{
    if (!source)
        return eUnspecifiedError;
    if (size == 0)
        return sOk;
    return CallGuarded([&] {
        ORX_TRACE(GetTracer(), kTracePrint)
            << "AcquireBlock" << ": source=" << AddressText(source->trace_id()) << ", size=" << size
            << ", " << (is_private ? "private, " : "")
            << "currently allocated=" << allocated_.load() << "(private=" << private_.load()
            << ")";
        // Read once, so both checks below use the same limit even if the settings change in
        // between.
        const std::uint32_t high = high_;
        if (!AddWithin(allocated_, size, high)) {
            // Only private memory would remain.
            if (static_cast<std::uint64_t>(private_) + size > high)
                return eOutOfMemory;
            std::uint32_t freed = 0;
            // The freed bytes stay counted until the pass ends, so no other request can take the
            // room in between. For a request of 4096 that freed 12288, the total then drops by
            // 8192 and the new block is already included.
            const result_t reclaimed = Reclaim(source, size, &freed);
            if (Failed(reclaimed) || freed < size) {
                // The request fails, but whatever was freed is really gone and has to leave the
                // total.
                allocated_ -= freed;
                return eOutOfMemory;
            }
            // The new block takes the room of `size` of the freed bytes.
            allocated_ -= freed - size;
        }
        if (is_private)
            private_ += size;
        return sOk;
    });
}

// `is_private` must match the AcquireBlock call, or the private count drifts from the blocks it
// stands for.
void MemoryCache::ReturnBlock(std::uint32_t size, bool is_private) noexcept
{
    allocated_ -= size;
    if (is_private)
        private_ -= size;
}

void MemoryCache::HandBack(CacheSourceState& state, std::uint32_t count,
                           std::uint32_t* freed) noexcept
{
    try {
        // Under the mutex that Unregister holds: the view either still accounts the blocks or
        // has already left with them.
        std::lock_guard<std::recursive_mutex> guard(mutex_);
        // May be fewer than `count`, since ForgetBlock can end reservations too. For a view still
        // registered they become ordinary blocks again; for one that has left, Unregister did not
        // subtract them, so they count as freed and the pass subtracts them.
        const std::uint32_t taken = state.TakeDuty(count);
        if (state.registered())
            state.blocks() += taken;
        else
            *freed += taken * state.sector_size();
    } catch (...) {
        // The mutex could not be taken: the reservation stays and only counts against the view.
    }
}

result_t MemoryCache::Reclaim(CacheSource* requester, std::uint32_t needed,
                              std::uint32_t* freed)
{
    *freed = 0;
    // A list of this pass's own: freeing a block may write it back into a view of this cache,
    // whose own reclaim pass runs inside this one.
    CacheSource::ReservationList reservations(GetAllocator());
    {
        std::lock_guard<std::recursive_mutex> guard(mutex_);
        // While a pass holds reservations on the requester, it is refused at once. This also keeps
        // passes from nesting through a view that an outer pass is still taking blocks from.
        if (requester->state()->duty_blocks() != 0)
            return eOutOfMemory;
        // Room first, so that no reservation is made that could not be recorded.
        reservations.reserve(source_count_);
        // Views are asked in registration order, each in its own sector size. With 65536 bytes
        // needed, a view of 4096-byte sectors and 10 spare blocks reserves 10 of the 16 wanted and
        // leaves 24576 for the next.
        for (CacheSource* source = first_; source && needed != 0; source = source->next) {
            if (source == requester)
                continue;
            if (const std::uint32_t count = source->ReserveReclaimableShare(&needed))
                reservations.push_back({objptr_t<CacheSourceState>(source->state()), count});
        }
    }
    // The requester holds its own lock: waiting for another view's lock here could wait for a
    // view that is itself reclaiming from the requester.
    for (CacheSource::Reservation& reservation : reservations)
        reservation.state->ReleaseReserved(*this, reservation.count, false, freed);
    // Success even when too little was freed, as when a busy view kept its blocks; AcquireBlock
    // compares the amount with the size it needs.
    return sOk;
}

void MemoryCache::ShrinkToAge()
{
    ORX_TRACE(GetTracer(), kTraceImportant) << "cache\tshrink memory: allocated="
                                            << allocated_.load() << ", private=" << private_.load();
    // The low limit only decides whether a pass starts; it is not checked again while blocks are
    // being freed.
    if (allocated_ <= low_ || allocated_ <= private_)
        return;
    const DateTime cutoff = CutoffBefore(Now(), shrink_age_);
    CacheSource::ReservationList expired(GetAllocator());
    {
        std::lock_guard<std::recursive_mutex> guard(mutex_);
        expired.reserve(source_count_);
        for (CacheSource* source = first_; source; source = source->next) {
            if (const std::uint32_t count = source->ReserveExpiredShare(cutoff))
                expired.push_back({objptr_t<CacheSourceState>(source->state()), count});
        }
    }
    std::uint32_t freed = 0;
    // Unlike in Reclaim, this pass is not run on behalf of a view that holds its own lock, so it
    // may wait for a busy one.
    for (CacheSource::Reservation& reservation : expired)
        reservation.state->ReleaseReserved(*this, reservation.count, true, &freed);
    allocated_ -= freed;
    ORX_TRACE(GetTracer(), kTraceDebug)
        << "ShrinkUsedMemory" << ": compacted to " << allocated_.load();
}

}  // namespace orx
