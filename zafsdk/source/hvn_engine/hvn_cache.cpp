/*
 * Keeps byte strings in memory until they expire or newer ones need their room. An object is one
 * block listed in two orders at once: by key, which Get searches, and by expiry, whose front Put
 * and EvictExpired drop first. Blocks and nodes go through one Memory, whose byte count Put
 * compares with the limit. Both orders and the counts change together under one recursive mutex,
 * and until destruction Remove is the one way out of them.
 */
#include "zafsdk/source/hvn_engine/hvn_cache.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>
#include <string>

#include "oem/helpers/qd_sdk/utils.h"
#include "orx/datetime.h"
#include "orx/exception_mapping.h"
#include "orx/trace_message.h"

namespace zafsdk {
namespace {

constexpr std::int64_t kTicksPerSecond = 10000000;

// Adds 3 and clears the two low bits: 5 becomes 8, 8 stays 8. Lengths above 0xFFFFFFFC would wrap
// to 0, so NewEntry checks the sizes in 64 bits before it relies on this.
std::uint32_t RoundUpTo4(std::uint32_t length)
{
    return (length + 3u) & ~3u;
}

std::string Hex(const std::uint8_t* bytes, std::size_t size)
{
    return qd_sdk::ToHex(bytes, size);
}

std::uint32_t LengthOf(const orx::vector_t<std::uint8_t>& bytes)
{
    return static_cast<std::uint32_t>(bytes.end() - bytes.begin());
}

// The locator's allocator, with the one reference that the look-up took.
orx::objptr_t<orx::IAllocator> TakeAllocator(orx::IServiceLocator* locator)
{
    orx::objptr_t<orx::IAllocator> allocator;
    *allocator.Ref() = orx::GetInterface<orx::IAllocator>(locator);
    return allocator;
}

}  // namespace

// One block per object: this header, the key with filler up to a multiple of 4, then the value.
// The expiry is kept in 64 bits, so that neither 2038 nor a large ttl turns a fresh object into
// an expired one.
struct HvnCache::Entry {
    // Set by Put once the node is in by_expiry_; it lets Remove drop exactly this object without
    // searching among others of the same expiry.
    ByExpiry::iterator expiry_position;
    std::uint32_t key_length;
    std::uint32_t value_length;
    std::int64_t expiry;

    const std::uint8_t* key() const { return reinterpret_cast<const std::uint8_t*>(this + 1); }
    std::uint8_t* key() { return reinterpret_cast<std::uint8_t*>(this + 1); }
    const std::uint8_t* value() const { return key() + RoundUpTo4(key_length); }
    std::uint8_t* value() { return key() + RoundUpTo4(key_length); }
    std::uint32_t block_bytes() const { return BlockBytes(key_length, value_length); }
};

// Keys in byte order; a key before every longer key it begins.
static bool KeyBefore(const std::uint8_t* a, std::uint32_t a_length, const std::uint8_t* b,
                      std::uint32_t b_length)
{
    // The shared length is compared first and the lengths settle a tie: {1, 2} comes before {1, 2,
    // 0} but after {1, 1, 9}. An empty key skips memcmp, since its pointer may be null.
    const std::uint32_t common = std::min(a_length, b_length);
    const int order = common ? std::memcmp(a, b, common) : 0;
    return order < 0 || (order == 0 && a_length < b_length);
}

bool HvnCache::KeyOrder::operator()(const Entry* a, const Entry* b) const
{
    return KeyBefore(a->key(), a->key_length, b->key(), b->key_length);
}

bool HvnCache::KeyOrder::operator()(const Entry* a, const KeyView& b) const
{
    return KeyBefore(a->key(), a->key_length, b.bytes, b.length);
}

bool HvnCache::KeyOrder::operator()(const KeyView& a, const Entry* b) const
{
    return KeyBefore(a.bytes, a.length, b->key(), b->key_length);
}

bool HvnCache::ExpiryOrder::operator()(const Entry* a, const Entry* b) const
{
    // Objects may share an expiry: the multiset puts a new node after its equals, so among them
    // the one stored earliest is dropped first.
    return a->expiry < b->expiry;
}

void* HvnCache::Memory::Take(std::size_t size)
{
    if (size > 0xFFFFFFFFu)
        throw std::bad_alloc();
    void* block = allocator->Alloc(static_cast<std::uint32_t>(size));
    if (!block)
        throw std::bad_alloc();
    bytes += HeapCost(size);
    return block;
}

void HvnCache::Memory::Give(void* block, std::size_t size) noexcept
{
    // The size must be the one given to Take, or the count drifts from what is really held.
    bytes -= HeapCost(size);
    allocator->Free(block);
}

void HvnCache::EntryRelease::operator()(Entry* entry) const noexcept
{
    // Read first: the lengths lie in the very object that is destroyed next.
    const std::size_t size = entry->block_bytes();
    entry->~Entry();
    memory->Give(entry, size);
}

std::uint32_t HvnCache::BlockBytes(std::uint32_t key_length, std::uint32_t value_length)
{
    return static_cast<std::uint32_t>(sizeof(Entry)) + RoundUpTo4(key_length) + value_length;
}

std::uint64_t HvnCache::HeapCost(std::uint64_t size)
{
    // With 8-byte pointers and 16-byte alignment, 40 bytes cost (40 + 8 + 15) / 16 * 16 = 48, and
    // 41 bytes cost 64.
    constexpr std::uint64_t alignment = alignof(std::max_align_t);
    return (size + sizeof(void*) + alignment - 1) / alignment * alignment;
}

std::int64_t HvnCache::SystemSeconds()
{
    return orx::DateTime::Current().ticks() / kTicksPerSecond;
}

orx::objptr_t<HvnCache> HvnCache::Create(orx::IServiceLocator* locator, std::uint32_t limit_bytes,
                                         Clock clock)
{
    orx::objptr_t<HvnCache> cache;
    *cache.Ref() = orx::SimpleObjectFactory::New<HvnCache>(locator, limit_bytes, clock);
    return cache;
}

// The orders must stay declared after memory_, and memory_ after allocator_: the node allocators
// point at memory_ and still use it while the orders are destroyed.
HvnCache::HvnCache(orx::IServiceLocator* locator, std::uint32_t limit_bytes, Clock clock)
    : ObjectRootEx(locator),
      allocator_(TakeAllocator(locator)),
      limit_bytes_(limit_bytes),
      clock_(clock),
      memory_{allocator_.get()},
      by_key_(KeyOrder(), NodeAllocator<Entry*>(&memory_)),
      by_expiry_(ExpiryOrder(), NodeAllocator<Entry*>(&memory_))
{
}

HvnCache::~HvnCache()
{
    // by_expiry_ still lists each block once, so it alone drives the freeing. Its own nodes go
    // after this body, and freeing them compares no entries, so the dead pointers are not
    // followed.
    by_key_.clear();
    const EntryRelease release{&memory_};
    for (Entry* entry : by_expiry_)
        release(entry);
}

HvnCache::EntryHolder HvnCache::NewEntry(const orx::vector_t<std::uint8_t>& key,
                                         const orx::vector_t<std::uint8_t>& value,
                                         std::int64_t expiry)
{
    const std::uint64_t key_length = LengthOf(key);
    const std::uint64_t value_length = LengthOf(value);
    // No size that the block's 32-bit length cannot carry.
    if (sizeof(Entry) + ((key_length + 3u) & ~std::uint64_t{3}) + value_length > 0xFFFFFFFFu)
        throw std::bad_alloc();
    void* block = memory_.Take(BlockBytes(static_cast<std::uint32_t>(key_length),
                                          static_cast<std::uint32_t>(value_length)));
    EntryHolder entry(::new (block) Entry{ByExpiry::iterator(),
                                          static_cast<std::uint32_t>(key_length),
                                          static_cast<std::uint32_t>(value_length), expiry},
                      EntryRelease{&memory_});
    if (key_length)
        std::memcpy(entry->key(), key.begin(), key_length);
    std::memset(entry->key() + key_length, 0, RoundUpTo4(entry->key_length) - key_length);
    if (value_length)
        std::memcpy(entry->value(), value.begin(), value_length);
    return entry;
}

HvnCache::Nodes HvnCache::NewNodes(Entry* entry)
{
    // Each node is made in an order of its own and taken out again, to be put in place later
    // without any allocation.
    ByKey keys{KeyOrder(), NodeAllocator<Entry*>(&memory_)};
    ByExpiry expiries{ExpiryOrder(), NodeAllocator<Entry*>(&memory_)};
    keys.insert(entry);
    expiries.insert(entry);
    return Nodes{keys.extract(keys.begin()), expiries.extract(expiries.begin())};
}

void HvnCache::Remove(ByExpiry::iterator position) noexcept
{
    Entry* const entry = *position;
    by_expiry_.erase(position);
    // Finds the node by comparing key bytes inside the block, so the block has to be freed last.
    by_key_.erase(entry);
    --entry_count_;
    EntryRelease{&memory_}(entry);
}

// The expiry is the clock plus the ttl: stored at second 1000 with a ttl of 60, an object is found
// through second 1060 and is expired from 1061.
orx::result_t HvnCache::Put(const orx::vector_t<std::uint8_t>* key,
                            const orx::vector_t<std::uint8_t>* value, const std::uint32_t* ttl)
{
    if (!key || !value || !ttl)
        return orx::eInvalidArg;
    return orx::CallGuarded([&] {
        std::lock_guard<std::recursive_mutex> guard(mutex_);
        // Everything that can fail comes first: the block, its nodes and the trace text.
        EntryHolder entry = NewEntry(*key, *value, clock_() + *ttl);
        Nodes nodes = NewNodes(entry.get());
        const std::string hex = Hex(entry->key(), entry->key_length);
        // Room: the new object is counted already. The object under the same key counts like
        // any other here and may go.
        while (memory_.bytes > limit_bytes_ && !by_expiry_.empty())
            Remove(by_expiry_.begin());
        // Searched only after the loop, which may have dropped the old object and so left an
        // earlier iterator dangling.
        const auto old = by_key_.find(entry.get());
        if (old != by_key_.end())
            Remove((*old)->expiry_position);
        // Nothing from here to the count throws: ready nodes need no allocation and the
        // comparisons only read. So the block is not left without an owner, nor in one order
        // alone.
        Entry* const stored = entry.release();
        // No equal key is left, so the node goes in; with one still there, insert would refuse it
        // and the object would stand in by_expiry_ alone.
        by_key_.insert(std::move(nodes.by_key));
        stored->expiry_position = by_expiry_.insert(std::move(nodes.by_expiry));
        ++entry_count_;
        try {
            ORX_TRACE(GetTracer(), orx::kTraceInfo)
                << "Object is stored to cache with ttl=" << *ttl << ": " << hex.c_str();
        } catch (...) {
            // The object is stored: a trace line that could not be written changes nothing.
        }
        return orx::sOk;
    });
}

orx::result_t HvnCache::Get(const orx::vector_t<std::uint8_t>* key,
                            orx::vector_t<std::uint8_t>* value)
{
    if (!key || !value)
        return orx::eInvalidArg;
    return orx::CallGuarded([&] {
        std::lock_guard<std::recursive_mutex> guard(mutex_);
        const std::string hex = Hex(key->begin(), LengthOf(*key));
        const auto at = by_key_.find(KeyView{key->begin(), LengthOf(*key)});
        // An object past its expiry counts as missing but stays listed until EvictExpired or Put
        // drops it. An expiry equal to now is still valid, in agreement with EvictExpired.
        const Entry* const found = at != by_key_.end() && (*at)->expiry >= clock_() ? *at : nullptr;
        if (!found) {
            ORX_TRACE(GetTracer(), orx::kTraceInfo)
                << "Object is missing from cache: " << hex.c_str();
            return orx::eNotFound;
        }
        // Copied under the lock, since another thread could drop the object once it is released. A
        // miss returns above and leaves the caller's vector as it was.
        value->clear();
        value->append(found->value(), found->value() + found->value_length);
        ORX_TRACE(GetTracer(), orx::kTraceInfo)
            << "Object is retrieved from cache: " << hex.c_str();
        return orx::sOk;
    });
}

orx::result_t HvnCache::Delete(const orx::vector_t<std::uint8_t>*)
{
    return orx::CallGuarded([&] {
        ORX_TRACE(GetTracer(), orx::kTraceWarning)
            << "Warning: unimplemented CacheIface::Delete is called by hvn engine";
        return orx::eNotImplemented;
    });
}

std::uint32_t HvnCache::EvictExpired()
{
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    const std::int64_t now = clock_();
    std::uint32_t removed = 0;
    // The first object still valid ends the loop, as all behind it expire no earlier: with
    // expiries 5, 9 and 12 at time 9, just the first goes and the result is 1.
    while (!by_expiry_.empty() && (*by_expiry_.begin())->expiry < now) {
        Remove(by_expiry_.begin());
        ++removed;
    }
    return removed;
}

std::uint32_t HvnCache::entry_count() const
{
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    return entry_count_;
}

std::uint64_t HvnCache::used_bytes() const
{
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    return memory_.bytes;
}

std::vector<std::vector<std::uint8_t>> HvnCache::Keys() const
{
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    std::vector<std::vector<std::uint8_t>> keys;
    for (const Entry* entry : by_key_)
        keys.emplace_back(entry->key(), entry->key() + entry->key_length);
    return keys;
}

HvnCacheCleanTask::HvnCacheCleanTask(orx::IServiceLocator* locator, HvnCache* cache)
    : Task(locator), cache_(cache)
{
}

void HvnCacheCleanTask::RunTask()
{
    if (!cache_)
        return;
    // A failure becomes an error trace here instead of leaving the task as an exception.
    try {
        const std::uint32_t removed = cache_->EvictExpired();
        if (removed > 0)
            ORX_TRACE(tracer(), orx::kTraceInfo)
                << removed << " expired hvn objects were evicted from cache";
        else
            ORX_TRACE(tracer(), orx::kTraceDebug)
                << "No expired hvn objects were evicted from cache";
    } catch (...) {
        orx::TraceCurrentException(tracer(), orx::kTraceError, "Error in cache clean task: ");
    }
}

}  // namespace zafsdk
