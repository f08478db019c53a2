// The id table behind one kind of handle of the C interface (messages, check results, events,
// asynchronous scans). It maps ids to objects it does not own: the C interface creates and
// destroys the objects and keeps the table in step. Each scan lists and unlists objects, so the
// entries are spread over shards by id, each with its own reader/writer lock: scans on many
// threads seldom meet on one lock, and never on one cache line. An object read or changed
// through the table stays listed until the reader or changer returns.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <unordered_map>

#include "oem/helpers/rwlock.h"
#include "zafsdk/source/tables/invalid_handle.h"

namespace zafsdk {

template <class Object>
class HandleTable {
public:
    using Id = std::uint32_t;

    // The next id after the last one handed out, wrapping from 0xFFFFFFFF to 1 and skipping ids
    // still in the table, becomes the last id and maps to `object`. Throws std::bad_alloc (the
    // id is then skipped) and what the lock throws, and lists nothing then.
    Id Insert(Object* object)
    {
        Id candidate = last_id_.load(std::memory_order_relaxed);
        for (;;) {
            const Id next = candidate == 0xFFFFFFFFu ? 1 : candidate + 1;
            if (!last_id_.compare_exchange_weak(candidate, next, std::memory_order_relaxed))
                continue;
            Shard& shard = ShardOf(next);
            qd_sdk::WriteLock guard(shard.lock);
            if (shard.entries.emplace(next, object).second)
                return next;
            candidate = next;
        }
    }

    // The object under `id`; null when the id is not in the table or maps to null. Only for
    // callers that know the object cannot go meanwhile.
    Object* Lookup(Id id) const
    {
        const Shard& shard = ShardOf(id);
        qd_sdk::ReadLock guard(shard.lock);
        return LookupLocked(shard, id);
    }

    // read(object) under the shard's shared lock; XInvalidHandle when the id is not in the
    // table or maps to null.
    template <class Reader>
    decltype(auto) Read(Id id, Reader&& read) const
    {
        const Shard& shard = ShardOf(id);
        qd_sdk::ReadLock guard(shard.lock);
        return read(FoundLocked(shard, id));
    }

    // change(object) under the shard's exclusive lock, so no reader sees the object meanwhile;
    // XInvalidHandle as for Read.
    template <class Changer>
    decltype(auto) Change(Id id, Changer&& change)
    {
        Shard& shard = ShardOf(id);
        qd_sdk::WriteLock guard(shard.lock);
        return change(FoundLocked(shard, id));
    }

    // Removes the entry and returns its object (null when it mapped to null) once
    // `check(object)` returned; what check throws leaves the entry. XInvalidHandle when the id
    // is not in the table.
    template <class Check>
    Object* Take(Id id, Check&& check)
    {
        Shard& shard = ShardOf(id);
        qd_sdk::WriteLock guard(shard.lock);
        const auto found = shard.entries.find(id);
        if (found == shard.entries.end())
            throw XInvalidHandle();
        Object* object = found->second;
        check(object);
        shard.entries.erase(found);
        return object;
    }
    Object* Take(Id id)
    {
        return Take(id, [](Object*) {});
    }

    // Removes the entry and returns its object; null when the id was not in the table.
    Object* Remove(Id id)
    {
        Shard& shard = ShardOf(id);
        qd_sdk::WriteLock guard(shard.lock);
        const auto found = shard.entries.find(id);
        if (found == shard.entries.end())
            return nullptr;
        Object* object = found->second;
        shard.entries.erase(found);
        return object;
    }

    // Whether the id is in the table (also when it maps to null).
    bool Contains(Id id) const
    {
        const Shard& shard = ShardOf(id);
        qd_sdk::ReadLock guard(shard.lock);
        return shard.entries.count(id) != 0;
    }

    // The id handed out last; 0 before the first, so no table ever hands out 0.
    Id last_id() const { return last_id_.load(std::memory_order_relaxed); }
    // For tests that start the ids elsewhere (near the wrap).
    void set_last_id_for_test(Id id) { last_id_.store(id, std::memory_order_relaxed); }

private:
    static constexpr std::size_t kShards = 16;

    // A cache line of its own, so that neighbouring shards' locks do not slow each other.
    struct alignas(64) Shard {
        mutable qd_sdk::RWLock lock;
        std::unordered_map<Id, Object*> entries;
    };

    Shard& ShardOf(Id id) { return shards_[id % kShards]; }
    const Shard& ShardOf(Id id) const { return shards_[id % kShards]; }

    static Object* LookupLocked(const Shard& shard, Id id)
    {
        const auto found = shard.entries.find(id);
        return found == shard.entries.end() ? nullptr : found->second;
    }
    static Object& FoundLocked(const Shard& shard, Id id)
    {
        Object* object = LookupLocked(shard, id);
        if (!object)
            throw XInvalidHandle();
        return *object;
    }

    std::array<Shard, kShards> shards_;
    std::atomic<Id> last_id_{0};
};

}  // namespace zafsdk
