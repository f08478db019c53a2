// The answers of one direction of the DNS cache: entries by name (with whether the query's flag
// byte was set) and by expiry time. Every operation takes the store's own mutex and releases it
// before it returns; times are UTC time stamps (100-ns ticks since 1601).
#pragma once

#include <pthread.h>

#include <cstddef>
#include <cstdint>
#include <set>

#include "dns_query_options.h"

namespace netloom {

template <class Name, class Results>
class DnsCacheStore {
public:
    // Holds at most `max_entries` (at least 1) entries.
    explicit DnsCacheStore(std::uint32_t max_entries) : max_entries_(max_entries) {}
    DnsCacheStore(const DnsCacheStore&) = delete;
    DnsCacheStore& operator=(const DnsCacheStore&) = delete;
    ~DnsCacheStore();

    // The answer for a caller of `name`: 0 with the cached list appended to `out` and the
    // query's result limit applied; eNotFound for a name known not to resolve; eLocked while
    // another caller's query of the name runs; eNotMatched when this caller is to query (the
    // name then has an entry in progress that lives for `temporary_lifetime`). A new name
    // evicts the answered entry that expires first from a full store, never one in progress:
    // with every entry in progress the store goes over its maximum until their queries end.
    // Every call removes a few expired entries of other names.
    orx::result_t FindOrInsertTemporary(const Name& name, const DnsRequestInfo& info,
                                        std::int64_t now, std::int64_t temporary_lifetime,
                                        Results& out);
    // The same for a caller that waited, changing nothing: eNotFound also when the entry is gone,
    // eOperationTimeout when the query it waited for outlived its entry.
    orx::result_t Find(const Name& name, const DnsRequestInfo& info, std::int64_t now,
                       Results& out);
    // The outcome of a query, whatever the entry's state; nothing when the name has no entry.
    // A store over its maximum then evicts other answered entries, those that expire first.
    void StoreResolved(const Name& name, const DnsRequestInfo& info, std::int64_t now,
                       std::int64_t lifetime, const Results& results);
    void StoreNotResolved(const Name& name, const DnsRequestInfo& info, std::int64_t now,
                          std::int64_t lifetime);

    // A maximum (at least 1) below the entry count evicts the answered entries that expire first
    // at once; entries in progress stay.
    void SetMaxEntries(std::uint32_t max_entries);
    void Clear();
    std::uint32_t size();

private:
    struct Entry {
        Name name;
        Results results;
        std::uint8_t state = 0;
        std::uint32_t maxResults = 0;
        std::int64_t expiry = 0;
        // Keeps entries of one expiry time apart in the expiry index.
        std::uint64_t serial = 0;
    };
    // A name looked up, with whether its query's flag byte was set.
    struct Key {
        const Name& name;
        bool flagged;
    };
    struct KeyLess {
        using is_transparent = void;
        bool operator()(const Entry* a, const Entry* b) const;
        bool operator()(const Entry* a, const Key& b) const;
        bool operator()(const Key& a, const Entry* b) const;
    };
    struct ExpiryLess {
        bool operator()(const Entry* a, const Entry* b) const;
    };
    using KeyIndex = std::set<Entry*, KeyLess>;
    using ExpiryIndex = std::set<Entry*, ExpiryLess>;

    Entry* FindEntry(const Name& name, const DnsRequestInfo& info);
    // The expiry index that holds entries of the state.
    ExpiryIndex& ExpiryIndexFor(std::uint8_t state);
    void Stamp(Entry& entry, std::int64_t now, std::int64_t lifetime);
    // The entry in its new state, with a new expiry time, moved to the index of that state.
    void Restamp(Entry& entry, std::uint8_t state, std::int64_t now, std::int64_t lifetime);
    void MakeTemporary(Entry& entry, const DnsRequestInfo& info, std::int64_t now,
                       std::int64_t lifetime);
    // The expiry index whose first entry expires first of all; null for an empty store.
    ExpiryIndex* IndexOfFirstToExpire();
    // Takes the entry that expires first out of both indexes; the caller owns it.
    Entry* TakeFirstToExpire();
    bool FirstToExpireHasExpired(std::int64_t now);
    // Evicts answered entries other than `keep`, those that expire first, until the store holds
    // at most `count` entries or no other answered entry is left.
    void EvictAnsweredDownTo(std::size_t count, const Entry* keep);
    // Removes up to kPurgePerQuery expired entries, those that expire first.
    void PurgeExpired(std::int64_t now);
    // The answer for an entry of the name.
    orx::result_t Answer(Entry& entry, const DnsRequestInfo& info, std::int64_t now,
                         std::int64_t temporary_lifetime, Results& out);
    // A new entry in progress, in place of the first expired one when there is one.
    void InsertNew(const Name& name, const DnsRequestInfo& info, std::int64_t now,
                   std::int64_t lifetime);
    void RemoveAll();

    pthread_mutex_t mutex_ = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;
    std::uint32_t max_entries_;
    std::uint32_t stamp_ = 0;
    std::uint64_t next_serial_ = 0;
    KeyIndex by_key_;
    // Every entry is in one of these two: a running query's entry is never evicted to make room,
    // so that its answer finds it and the callers who wait for that answer get it.
    ExpiryIndex answered_by_expiry_;
    ExpiryIndex running_by_expiry_;
};

using DnsForwardStore = DnsCacheStore<orx::string_t, DnsAddressTexts>;
using DnsReverseStore = DnsCacheStore<orx::string8_t, DnsHostNames>;

}  // namespace netloom
