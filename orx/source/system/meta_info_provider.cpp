/*
 * Looks up and registers descriptors in one table guarded by a read-write lock. Creation makes the
 * lock and then inserts a fixed group of descriptors. After that, lookups hold the lock shared and
 * changes hold it exclusively, with the work run inside CallGuarded.
 */
#include "meta_info_provider.h"

#include "orx/exception_mapping.h"
#include "orx/lock_traits.h"

namespace orx {

result_t MetaInfoProviderBase::InitializeWith(const MetaInfo* const* const* cells,
                                              std::size_t count)
{
    const result_t created = CreateLock();
    if (Failed(created))
        return created;
    return CallGuarded([&] {
        for (std::size_t i = 0; i < count; ++i) {
            // A cell is read here, at the moment of creation, so it must already hold its
            // descriptor: a null makes the insertion answer eInvalidArg and ends the fill.
            // Descriptors inserted before a failure stay in the table.
            const result_t inserted = InsertOwn(*cells[i]);
            if (Failed(inserted))
                return inserted;
        }
        return sOk;
    });
}

result_t MetaInfoProviderBase::GetAllMetaInfo(vector_t<std::uint32_t>* ids)
{
    if (!ids)
        return eInvalidArg;
    return CallGuarded([&] {
        ReadLockGuard guard(lock());
        CopyOwnIds(*ids);
        return sOk;
    });
}

result_t MetaInfoProviderBase::GetMetaInfo(std::uint32_t id, const MetaInfo** out)
{
    if (!out)
        return eInvalidArg;
    return CallGuarded([&] {
        ReadLockGuard guard(lock());
        const MetaInfo* found = FindOwn(id);
        // On a miss `*out` keeps the value the caller gave it.
        if (!found)
            return eNotFound;
        *out = found;
        return sOk;
    });
}

result_t MetaInfoProviderBase::RegisterMetaInfo(const MetaInfo* descriptor)
{
    if (!descriptor)
        return eInvalidArg;
    return CallGuarded([&] {
        WriteLockGuard guard(lock());
        return InsertOwn(descriptor);
    });
}

result_t MetaInfoProviderBase::UnregisterMetaInfo(std::uint32_t id)
{
    return CallGuarded([&] {
        WriteLockGuard guard(lock());
        return EraseOwn(id);
    });
}

result_t MetaInfoProviderBase::AddMetaInfo(std::uint32_t id, const MetaInfo* descriptor)
{
    if (!descriptor || descriptor->serialization_id != id)
        return eInvalidArg;
    // The primary interface's registration: the registry's own for a registry.
    return RegisterMetaInfo(descriptor);
}

}  // namespace orx
