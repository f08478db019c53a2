/*
 * Keeps a map from type ids to descriptor pointers behind a reader-writer lock. Lookups share the
 * lock and additions hold it alone; both first check that it was created.
 */
#include "root_meta_info_table.h"

#include "orx/exception_mapping.h"
#include "orx/lock_traits.h"
#include "orx/meta_info.h"

namespace orx {

result_t RootMetaInfoTable::GetMetaInfo(std::uint32_t id, const MetaInfo** out)
{
    if (!out)
        return eInvalidArg;
    if (!lock_.created())
        return eInvalidState;
    return CallGuarded([&] {
        ReadLockGuard lock(lock_.get());
        const auto found = descriptors_.find(id);
        if (found == descriptors_.end())
            return eNotFound;
        *out = found->second;
        return sOk;
    });
}

result_t RootMetaInfoTable::AddMetaInfo(std::uint32_t id, const MetaInfo* descriptor)
{
    if (!descriptor)
        return eInvalidArg;
    if (!lock_.created())
        return eInvalidState;
    // Inserting into the map may throw when memory runs out, so the work runs inside CallGuarded.
    return CallGuarded([&] {
        WriteLockGuard lock(lock_.get());
        descriptors_[id] = descriptor;
        return sOk;
    });
}

result_t RootMetaInfoTable::RegisterMetaInfo(const MetaInfo* descriptor)
{
    if (!descriptor)
        return eInvalidArg;
    // The descriptor is read here, so the null check has to come first.
    return AddMetaInfo(descriptor->serialization_id, descriptor);
}

}  // namespace orx
