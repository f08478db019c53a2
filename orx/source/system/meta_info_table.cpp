/*
 * Keeps descriptor pointers in an array sorted by serialization id, so lookup, insertion and
 * removal each find their place with one binary search. Ids are unique. The descriptors themselves
 * are not copied, so they must outlive their entries.
 */
#include "orx/meta_info_table.h"

#include <algorithm>
#include <iterator>

#include "orx/trace_message.h"
#include "orx/trace_operands.h"

namespace orx {

const MetaInfoTable::Entry* MetaInfoTable::LowerBound(std::uint32_t id) const noexcept
{
    return std::lower_bound(entries_.begin(), entries_.end(), id,
                            [](const Entry& entry, std::uint32_t key) { return entry.id < key; });
}

const MetaInfo* MetaInfoTable::Find(std::uint32_t id) const noexcept
{
    const Entry* found = LowerBound(id);
    // The search gives the first entry not below `id`. With ids 3 and 9, asking for 5 lands on 9
    // and misses; asking for 12 lands on the end, which must not be read.
    return found != entries_.end() && found->id == id ? found->descriptor : nullptr;
}

result_t MetaInfoTable::Insert(const MetaInfo* descriptor, ITracer* tracer)
{
    if (!descriptor)
        return eInvalidArg;
    const std::uint32_t id = descriptor->serialization_id;
    const Entry* at = LowerBound(id);
    if (at != entries_.end() && at->id == id) {
        ORX_TRACE(tracer, kTraceError)
            << "Failed to register metainfo: duplicate serialization id " << PaddedHexId{id}
            << " (" << at->descriptor->type_name << " and " << descriptor->type_name << ")";
        return eFound;
    }
    // `at` is the first entry with a greater id, or the end, so inserting before it keeps the
    // order.
    entries_.insert(at, Entry{id, descriptor});
    return sOk;
}

result_t MetaInfoTable::Erase(std::uint32_t id)
{
    const Entry* found = LowerBound(id);
    if (found == entries_.end() || found->id != id)
        return eNotFound;
    entries_.erase(found);
    return sOk;
}

void MetaInfoTable::CopyIds(vector_t<std::uint32_t>& ids) const
{
    ids.resize(entries_.size());
    std::transform(entries_.begin(), entries_.end(), ids.begin(),
                   [](const Entry& entry) { return entry.id; });
}

}  // namespace orx
