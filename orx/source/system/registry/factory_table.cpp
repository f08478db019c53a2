/*
 * Keeps factories in a vector sorted by id, found by binary search under a reader-writer lock.
 * Both ways of adding an entry go through Insert, and GetFactory turns a creator entry into a
 * stored factory on first use. Initialize creates the lock, so it has to succeed before the other
 * methods are called.
 */
#include "factory_table.h"

#include <algorithm>

#include "orx/exception_mapping.h"
#include "orx/lock_traits.h"

namespace orx {

FactoryTable::Entry* FactoryTable::LowerBound(std::uint32_t id) noexcept
{
    // Gives the first entry whose id is not below the key. With ids 3, 7 and 9, key 7 gives the
    // entry 7, key 8 gives 9, and key 10 gives the end.
    return std::lower_bound(entries_.begin(), entries_.end(), id,
                            [](const Entry& entry, std::uint32_t key) { return entry.id < key; });
}

FactoryTable::Entry* FactoryTable::Find(std::uint32_t id) noexcept
{
    Entry* found = LowerBound(id);
    return found != entries_.end() && found->id == id ? found : nullptr;
}

result_t FactoryTable::Insert(Entry entry)
{
    return CallGuarded([&] {
        WriteLockGuard lock(lock_.get());
        if (Find(entry.id))
            return eFound;
        // Inserting at the lower bound keeps the ids ascending, which the binary search relies on.
        entries_.insert(LowerBound(entry.id), entry);
        return sOk;
    });
}

result_t FactoryTable::RegisterFactory(std::uint32_t id, IObject* factory)
{
    return Insert(Entry{id, nullptr, objptr_t<IObject>(factory)});
}

result_t FactoryTable::AddCreator(std::uint32_t id, Creator creator)
{
    return Insert(Entry{id, creator, nullptr});
}

result_t FactoryTable::UnregisterFactory(std::uint32_t id)
{
    return CallGuarded([&] {
        // Outlives the guard below, so a factory's destructor never runs under the table's lock.
        objptr_t<IObject> removed;
        WriteLockGuard lock(lock_.get());
        Entry* found = Find(id);
        if (!found)
            return eNotFound;
        removed = std::move(found->factory);
        entries_.erase(found);
        return sOk;
    });
}

result_t FactoryTable::GetFactory(std::uint32_t id, IObject** out)
{
    if (!out)
        return eInvalidArg;
    return CallGuarded([&] {
        Creator creator = nullptr;
        {
            ReadLockGuard lock(lock_.get());
            const Entry* found = Find(id);
            if (!found)
                return eNotFound;
            if (found->factory) {
                // The reference is taken under the lock; otherwise an unregistering thread could
                // release the factory first.
                found->factory->AddRef();
                *out = found->factory.get();
                return sOk;
            }
            if (!found->creator)
                return eInvalidState;
            creator = found->creator;
        }
        // Declared outside the write lock's lifetime, so a factory that loses the race is released
        // after unlocking.
        objptr_t<IObject> made;
        const result_t result = creator(GetServiceLocator(), made.Ref());
        if (Failed(result))
            return result;
        if (!made)
            return sOk;
        WriteLockGuard lock(lock_.get());
        // The entry is searched again because the table was unlocked while the creator ran:
        // inserts may have moved it, or it may have been removed, which gives eNotFound.
        Entry* found = Find(id);
        if (!found)
            return eNotFound;
        // Two callers may both have run the creator: the first factory stored stays.
        if (!found->factory)
            found->factory = made;
        found->factory->AddRef();
        *out = found->factory.get();
        return sOk;
    });
}

result_t FactoryTable::GetFactoryIds(vector_t<std::uint32_t>* out)
{
    if (!out)
        return eInvalidArg;
    return CallGuarded([&] {
        ReadLockGuard lock(lock_.get());
        // Earlier contents of the vector are replaced, and the ids come out ascending like the
        // entries.
        out->resize(entries_.size());
        std::transform(entries_.begin(), entries_.end(), out->begin(),
                       [](const Entry& entry) { return entry.id; });
        return sOk;
    });
}

}  // namespace orx
