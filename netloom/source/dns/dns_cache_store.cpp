/*
 * Keeps each entry in two orders at once: by_key_ sorts by name and flag, and one of two expiry
 * indexes, chosen by the in-progress bit, sorts by expiry time. An entry starts in progress in
 * InsertNew, is answered through StoreResolved or StoreNotResolved, and goes back in progress when
 * Answer finds it expired or its list too short. Restamp makes these later moves, because state,
 * expiry and serial may change only while the entry is out of its expiry index. The public
 * operations lock the mutex, and the private helpers rely on that. The indexes hold raw pointers,
 * and the store deletes the entries itself.
 */
#include "dns_cache_store.h"

#include <limits>
#include <memory>
#include <type_traits>

#include "orx/lock_traits.h"

namespace netloom {

namespace {

// Bits that combine: 5 is a running query with the flag, 6 a failed one with it. An entry with
// neither of the first two bits holds a resolved answer. The flag bit is part of the key and has
// to survive every change of state.
enum DnsEntryState : std::uint8_t {
    kInProgress = 1,
    kNotResolved = 2,
    // The query that made the entry had a non-zero flag byte.
    kFlagged = 4,
};

// The stamp counter runs from 0 to this and then starts again.
constexpr std::uint32_t kLastStamp = 65536;
// At most this many expired entries go with each query offered to a store: expired entries of
// names that nobody asks for again leave while the cache is in use, a bounded few at a time.
constexpr int kPurgePerQuery = 20;

// now + lifetime + stamp, held at the ends of the range rather than wrapping for lifetimes that
// are taken as they come.
std::int64_t ExpiryTime(std::int64_t now, std::int64_t lifetime, std::uint32_t stamp)
{
    // The sum is held at the lower end only when a negative lifetime overflows it. The stamp is
    // never negative, so the second addition can overflow only upwards.
    std::int64_t expiry = 0;
    if (__builtin_add_overflow(now, lifetime, &expiry))
        return lifetime < 0 ? std::numeric_limits<std::int64_t>::min()
                            : std::numeric_limits<std::int64_t>::max();
    if (__builtin_add_overflow(expiry, static_cast<std::int64_t>(stamp), &expiry))
        return std::numeric_limits<std::int64_t>::max();
    return expiry;
}

// Unit by unit as unsigned numbers, then the shorter first, then the unflagged first.
template <class Name>
bool CacheKeyLess(const Name& a, bool a_flagged, const Name& b, bool b_flagged)
{
    using Unit = std::make_unsigned_t<typename Name::value_type>;
    // Where all common units agree the length decides, so "mail" sorts before "mail2". The
    // unsigned comparison keeps the order the same whether or not the platform's char is signed.
    const std::uint32_t common = a.size() < b.size() ? a.size() : b.size();
    for (std::uint32_t i = 0; i < common; ++i) {
        const auto x = static_cast<Unit>(a[i]);
        const auto y = static_cast<Unit>(b[i]);
        if (x != y)
            return x < y;
    }
    if (a.size() != b.size())
        return a.size() < b.size();
    return !a_flagged && b_flagged;
}

// The cache's own copies carry no allocator: a caller's allocator need not live as long.
template <class Results>
void AppendPlainCopies(const Results& from, Results& to, std::uint32_t max_results)
{
    // A limit of 0 copies everything. Otherwise the limit counts what the target holds already:
    // with a limit of 3 and one text present, two are copied.
    for (const auto& text : from) {
        if (max_results != 0 && to.size() >= max_results)
            break;
        to.emplace_back(text.data(), text.size());
    }
    ApplyResultLimit(to, max_results);
}

}  // namespace

template <class Name, class Results>
bool DnsCacheStore<Name, Results>::KeyLess::operator()(const Entry* a, const Entry* b) const
{
    // The three overloads have to order alike. The two that take a Key let by_key_ be searched by
    // name without building an Entry.
    return CacheKeyLess(a->name, (a->state & kFlagged) != 0, b->name, (b->state & kFlagged) != 0);
}

template <class Name, class Results>
bool DnsCacheStore<Name, Results>::KeyLess::operator()(const Entry* a, const Key& b) const
{
    return CacheKeyLess(a->name, (a->state & kFlagged) != 0, b.name, b.flagged);
}

template <class Name, class Results>
bool DnsCacheStore<Name, Results>::KeyLess::operator()(const Key& a, const Entry* b) const
{
    return CacheKeyLess(a.name, a.flagged, b->name, (b->state & kFlagged) != 0);
}

template <class Name, class Results>
bool DnsCacheStore<Name, Results>::ExpiryLess::operator()(const Entry* a, const Entry* b) const
{
    // A set drops an element that equals one it holds, so entries of one expiry time, such as
    // those held at the end of the range, need the serial to coexist. The one stamped earlier
    // comes first.
    return a->expiry != b->expiry ? a->expiry < b->expiry : a->serial < b->serial;
}

template <class Name, class Results>
DnsCacheStore<Name, Results>::~DnsCacheStore()
{
    // Takes no lock: no other thread may use the store any more when it is destroyed.
    RemoveAll();
    pthread_mutex_destroy(&mutex_);
}

template <class Name, class Results>
orx::result_t DnsCacheStore<Name, Results>::FindOrInsertTemporary(
    const Name& name, const DnsRequestInfo& info, std::int64_t now,
    std::int64_t temporary_lifetime, Results& out)
{
    // Held across lookup and insertion, so of two callers that ask for a new name together only
    // one gets eNotMatched.
    orx::MutexGuard guard(&mutex_);
    if (Entry* entry = FindEntry(name, info)) {
        // The answer comes before the purge: an expired entry of this name is renewed first, where
        // a purge could have deleted it while `entry` still points to it.
        const orx::result_t answer = Answer(*entry, info, now, temporary_lifetime, out);
        // The entry itself has not expired now, whatever the answer.
        PurgeExpired(now);
        return answer;
    }
    // Makes room before inserting: with a maximum of 100 the store is brought down to 99, then the
    // new entry fills it. A maximum of 0 would wrap here to 4294967295 and evict nothing.
    EvictAnsweredDownTo(max_entries_ - 1, nullptr);
    InsertNew(name, info, now, temporary_lifetime);
    return orx::eNotMatched;
}

template <class Name, class Results>
orx::result_t DnsCacheStore<Name, Results>::Answer(Entry& entry, const DnsRequestInfo& info,
                                                   std::int64_t now,
                                                   std::int64_t temporary_lifetime, Results& out)
{
    // An expired entry is taken over in any state, also one whose query never reported.
    if (entry.expiry <= now) {
        MakeTemporary(entry, info, now, temporary_lifetime);
        return orx::eNotMatched;
    }
    if (entry.state & kInProgress)
        return orx::eLocked;
    // A list of exactly the query's limit may have been cut: a caller who wants more asks.
    const std::uint32_t cut_at = entry.maxResults;
    // With a limit of 5 and 5 texts stored, a caller that wants 10 or all queries anew, while one
    // that wants 3 is served from the list. With only 4 stored the list counts as complete. The
    // renewal empties the list, so until the new report callers with smaller limits wait as well.
    if (cut_at != 0 && entry.results.size() == cut_at &&
        (info.maxResults == 0 || info.maxResults > cut_at)) {
        MakeTemporary(entry, info, now, temporary_lifetime);
        return orx::eNotMatched;
    }
    if (entry.state & kNotResolved)
        return orx::eNotFound;
    AppendPlainCopies(entry.results, out, info.maxResults);
    return orx::sOk;
}

template <class Name, class Results>
orx::result_t DnsCacheStore<Name, Results>::Find(const Name& name, const DnsRequestInfo& info,
                                                 std::int64_t now, Results& out)
{
    orx::MutexGuard guard(&mutex_);
    const Entry* entry = FindEntry(name, info);
    if (!entry)
        return orx::eNotFound;
    const bool expired = entry->expiry <= now;
    // Unlike Answer, this does not take an expired entry over: a waiter gets a time-out and never
    // becomes the one that queries.
    if (entry->state & kInProgress)
        return expired ? orx::eOperationTimeout : orx::eLocked;
    if (expired || (entry->state & kNotResolved))
        return orx::eNotFound;
    AppendPlainCopies(entry->results, out, info.maxResults);
    return orx::sOk;
}

template <class Name, class Results>
void DnsCacheStore<Name, Results>::StoreResolved(const Name& name, const DnsRequestInfo& info,
                                                 std::int64_t now, std::int64_t lifetime,
                                                 const Results& results)
{
    orx::MutexGuard guard(&mutex_);
    Entry* entry = FindEntry(name, info);
    if (!entry)
        return;
    // Copied whole before anything of the entry changes.
    Results copy;
    // Limit 0 keeps the full list, as each reader's own limit is applied when the answer is read.
    // If a copy throws, the entry is still in progress with its old expiry.
    AppendPlainCopies(results, copy, 0);
    entry->results.swap(copy);
    // Only the flag bit is kept, which clears in progress and not resolved: 5 becomes 4, and 1
    // becomes 0.
    Restamp(*entry, static_cast<std::uint8_t>(entry->state & kFlagged), now, lifetime);
    // The entry just stored is spared even if it expires first, so that the callers waiting for it
    // can still read it.
    EvictAnsweredDownTo(max_entries_, entry);
}

template <class Name, class Results>
void DnsCacheStore<Name, Results>::StoreNotResolved(const Name& name, const DnsRequestInfo& info,
                                                    std::int64_t now, std::int64_t lifetime)
{
    orx::MutexGuard guard(&mutex_);
    Entry* entry = FindEntry(name, info);
    if (!entry)
        return;
    Restamp(*entry, static_cast<std::uint8_t>(kNotResolved | (entry->state & kFlagged)), now,
            lifetime);
    EvictAnsweredDownTo(max_entries_, entry);
}

template <class Name, class Results>
void DnsCacheStore<Name, Results>::SetMaxEntries(std::uint32_t max_entries)
{
    orx::MutexGuard guard(&mutex_);
    max_entries_ = max_entries;
    EvictAnsweredDownTo(max_entries_, nullptr);
}

template <class Name, class Results>
void DnsCacheStore<Name, Results>::Clear()
{
    orx::MutexGuard guard(&mutex_);
    RemoveAll();
}

template <class Name, class Results>
std::uint32_t DnsCacheStore<Name, Results>::size()
{
    orx::MutexGuard guard(&mutex_);
    return static_cast<std::uint32_t>(by_key_.size());
}

template <class Name, class Results>
typename DnsCacheStore<Name, Results>::Entry* DnsCacheStore<Name, Results>::FindEntry(
    const Name& name, const DnsRequestInfo& info)
{
    // Any non-zero flag byte gives the same key, so flags 1 and 2 share an entry. The Key only
    // refers to the name, which is enough for the search.
    const auto found = by_key_.find(Key{name, info.flag != 0});
    return found == by_key_.end() ? nullptr : *found;
}

template <class Name, class Results>
typename DnsCacheStore<Name, Results>::ExpiryIndex& DnsCacheStore<Name, Results>::ExpiryIndexFor(
    std::uint8_t state)
{
    return (state & kInProgress) ? running_by_expiry_ : answered_by_expiry_;
}

template <class Name, class Results>
void DnsCacheStore<Name, Results>::Stamp(Entry& entry, std::int64_t now, std::int64_t lifetime)
{
    // The stamp adds 0 to 65536 ticks, at most about 6.6 ms, so entries stored at one moment with
    // one lifetime get different expiry times until the counter restarts. The serial does not
    // restart with it. The entry must not be in an expiry index now, since both values decide its
    // place there.
    const std::uint32_t stamp = stamp_;
    stamp_ = stamp_ == kLastStamp ? 0 : stamp_ + 1;
    entry.expiry = ExpiryTime(now, lifetime, stamp);
    entry.serial = next_serial_++;
}

template <class Name, class Results>
void DnsCacheStore<Name, Results>::Restamp(Entry& entry, std::uint8_t state, std::int64_t now,
                                           std::int64_t lifetime)
{
    // The index node is moved, not made again: nothing here can fail.
    auto node = ExpiryIndexFor(entry.state).extract(&entry);
    entry.state = state;
    Stamp(entry, now, lifetime);
    ExpiryIndexFor(entry.state).insert(std::move(node));
}

template <class Name, class Results>
void DnsCacheStore<Name, Results>::MakeTemporary(Entry& entry, const DnsRequestInfo& info,
                                                 std::int64_t now, std::int64_t lifetime)
{
    // Drops the old answer, so that nobody is served from it while the new query runs.
    entry.results.clear();
    // The list that the new query reports is cut at its own limit.
    entry.maxResults = info.maxResults;
    Restamp(entry, static_cast<std::uint8_t>(kInProgress | (entry.state & kFlagged)), now,
            lifetime);
}

template <class Name, class Results>
typename DnsCacheStore<Name, Results>::ExpiryIndex*
DnsCacheStore<Name, Results>::IndexOfFirstToExpire()
{
    if (answered_by_expiry_.empty())
        return running_by_expiry_.empty() ? nullptr : &running_by_expiry_;
    if (running_by_expiry_.empty())
        return &answered_by_expiry_;
    return ExpiryLess()(*running_by_expiry_.begin(), *answered_by_expiry_.begin())
               ? &running_by_expiry_
               : &answered_by_expiry_;
}

template <class Name, class Results>
typename DnsCacheStore<Name, Results>::Entry* DnsCacheStore<Name, Results>::TakeFirstToExpire()
{
    // The store must not be empty, or there is no index to refer to; the callers check
    // FirstToExpireHasExpired first.
    ExpiryIndex& index = *IndexOfFirstToExpire();
    Entry* entry = *index.begin();
    index.erase(index.begin());
    // Erasing searches by the entry's name and flag, so the entry must still be alive and
    // unchanged.
    by_key_.erase(entry);
    return entry;
}

template <class Name, class Results>
bool DnsCacheStore<Name, Results>::FirstToExpireHasExpired(std::int64_t now)
{
    // Covers running entries as well: a query that outlived its hold loses its entry here, and its
    // late report is then dropped unless the name has a new one. An expiry equal to now counts as
    // expired, as in Answer.
    const ExpiryIndex* index = IndexOfFirstToExpire();
    return index && (*index->begin())->expiry <= now;
}

template <class Name, class Results>
void DnsCacheStore<Name, Results>::EvictAnsweredDownTo(std::size_t count, const Entry* keep)
{
    // Walks the answered index only. With 5 entries, 2 of them running, and a count of 3, the two
    // answered entries that expire first go; with a count of 1 all three go and the store stays at
    // 2.
    auto next = answered_by_expiry_.begin();
    while (by_key_.size() > count && next != answered_by_expiry_.end()) {
        Entry* entry = *next;
        if (entry == keep) {
            ++next;
            continue;
        }
        next = answered_by_expiry_.erase(next);
        by_key_.erase(entry);
        delete entry;
    }
}

template <class Name, class Results>
void DnsCacheStore<Name, Results>::PurgeExpired(std::int64_t now)
{
    for (int purged = 0; purged < kPurgePerQuery && FirstToExpireHasExpired(now); ++purged)
        delete TakeFirstToExpire();
}

template <class Name, class Results>
void DnsCacheStore<Name, Results>::InsertNew(const Name& name, const DnsRequestInfo& info,
                                             std::int64_t now, std::int64_t lifetime)
{
    // Reuses an expired entry instead of allocating one. It is in neither index from here on, and
    // the unique_ptr frees it if a later step throws.
    std::unique_ptr<Entry> entry(FirstToExpireHasExpired(now) ? TakeFirstToExpire() : nullptr);
    PurgeExpired(now);
    if (!entry)
        entry = std::make_unique<Entry>();
    // Name, state and stamp are all set before the insertions, because they decide the entry's
    // place in the indexes.
    entry->name = Name(name.data(), name.size());
    entry->results.clear();
    entry->state = static_cast<std::uint8_t>(kInProgress | (info.flag != 0 ? kFlagged : 0));
    entry->maxResults = info.maxResults;
    Stamp(*entry, now, lifetime);
    ExpiryIndex& by_expiry = ExpiryIndexFor(entry->state);
    const auto placed = by_expiry.insert(entry.get()).first;
    try {
        by_key_.insert(entry.get());
    } catch (...) {
        // Without this the expiry index would keep a pointer to an entry that the unique_ptr is
        // about to free.
        by_expiry.erase(placed);
        throw;
    }
    // Both indexes hold the entry now, so the store takes over its deletion.
    entry.release();
}

template <class Name, class Results>
void DnsCacheStore<Name, Results>::RemoveAll()
{
    // The entries can be deleted before the sets are cleared, as clear() drops the nodes without
    // comparing them.
    for (Entry* entry : by_key_)
        delete entry;
    by_key_.clear();
    answered_by_expiry_.clear();
    running_by_expiry_.clear();
}

// The member definitions are in this source file, so a store of other types needs its own
// instantiation here to link.
template class DnsCacheStore<orx::string_t, DnsAddressTexts>;
template class DnsCacheStore<orx::string8_t, DnsHostNames>;

}  // namespace netloom
