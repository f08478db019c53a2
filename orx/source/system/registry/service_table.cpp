/*
 * Holds service objects in one vector sorted by service id, then class id, so that a lookup by
 * service is a binary search and a lookup by class alone is a scan. Registering checks that the
 * class is new, makes room, then inserts at sorted places. Removal moves entries to a local vector
 * that outlives the lock. The mutex is recursive, so an object asked for an interface during a
 * lookup can call back on the same thread.
 */
#include "service_table.h"

#include <algorithm>

#include "orx/exception_mapping.h"

namespace orx {

namespace {

// Room set aside for the entries that one unregistration removes before the mutex is taken.
constexpr std::uint32_t kRemovedEntriesReserve = 16;

}  // namespace

// Gives the first entry not below the pair, or end(), so callers holding the mutex must still
// compare the ids. Class id 0 lands on a service's lowest class: with (0x1000, 3) and (0x1000, 5)
// stored, (0x1000, 0) gives the entry of class 3.
const ServiceTable::Entry* ServiceTable::LowerBound(iid_t service_id,
                                                    clsid_t class_id) const noexcept
{
    return std::lower_bound(entries_.begin(), entries_.end(), Entry{service_id, class_id, {}},
                            [](const Entry& a, const Entry& b) {
                                return a.service_id != b.service_id ? a.service_id < b.service_id
                                                                    : a.class_id < b.class_id;
                            });
}

result_t ServiceTable::GetInterface(iid_t service_id, clsid_t class_id, void** out)
{
    if (!out)
        return eInvalidArg;
    // The table's own two ids are answered before the entries, without the mutex and without
    // adding a reference.
    if (class_id == 0 && service_id == IServiceLocator::interface_id) {
        *out = static_cast<IServiceTable*>(this);
        return sOk;
    }
    if (class_id == 0 && service_id == IServiceRegistry::interface_id) {
        *out = static_cast<IServiceRegistry*>(this);
        return sOk;
    }
    return CallGuarded([&] {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        return GetFromEntries(service_id, class_id, out);
    });
}

result_t ServiceTable::GetFromEntries(iid_t service_id, clsid_t class_id, void** out)
{
    const Entry* found = LowerBound(service_id, class_id);
    if (found != entries_.end() && found->service_id == service_id &&
        (class_id == 0 || found->class_id == class_id))
        return found->object->QueryInterface(service_id, out);
    // Class id is the second sort key, so finding a class alone takes a linear scan.
    if (service_id == 0) {
        const Entry* of_class =
            std::find_if(entries_.begin(), entries_.end(),
                         [class_id](const Entry& entry) { return entry.class_id == class_id; });
        if (of_class != entries_.end())
            return of_class->object->QueryInterface(IObject::interface_id, out);
    }
    return eNoInterface;
}

result_t ServiceTable::RegisterService(clsid_t class_id, const iid_t* first, const iid_t* last,
                                       IObject* object)
{
    // Two null pointers pass as an empty list, which succeeds and leaves the class id free.
    if (!object || (first == nullptr) != (last == nullptr) || last < first)
        return eInvalidArg;
    return CallGuarded([&] {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        if (std::any_of(entries_.begin(), entries_.end(),
                        [class_id](const Entry& entry) { return entry.class_id == class_id; }))
            return eAlreadyDone;
        // Room for every entry first, so that the inserts cannot fail halfway.
        entries_.reserve(entries_.size() + static_cast<std::uint32_t>(last - first));
        // The place is searched again for each id because every insert shifts the entries behind
        // it; the caller's ids may come in any order.
        for (const iid_t* id = first; id != last; ++id)
            entries_.insert(LowerBound(*id, class_id),
                            Entry{*id, class_id, objptr_t<IObject>(object)});
        return sOk;
    });
}

result_t ServiceTable::UnregisterService(clsid_t class_id)
{
    return CallGuarded([&] {
        // Declared outside the locked block, so its destructor drops the references after the
        // lock_guard is gone.
        vector_t<Entry> removed;
        removed.reserve(kRemovedEntriesReserve);
        {
            std::lock_guard<std::recursive_mutex> lock(mutex_);
            const auto matches = std::count_if(
                entries_.begin(), entries_.end(),
                [class_id](const Entry& entry) { return entry.class_id == class_id; });
            // The moves below cannot fail once the room is there.
            removed.reserve(static_cast<std::uint32_t>(matches));
            // Entries that stay slide down in their old order, so no new sort is needed: classes
            // 1, 2, 1, 3 without class 1 become 2, 3, and erase cuts the tail.
            auto* kept = entries_.begin();
            for (Entry& entry : entries_) {
                if (entry.class_id == class_id)
                    removed.push_back(std::move(entry));
                else
                    *kept++ = std::move(entry);
            }
            entries_.erase(kept, entries_.end());
        }
        return removed.empty() ? sFalse : sOk;
    });
}

result_t ServiceTable::Clear() noexcept
{
    return CallGuarded([&] {
        vector_t<Entry> taken;
        {
            std::lock_guard<std::recursive_mutex> lock(mutex_);
            taken.swap(entries_);
        }
        return sOk;
    });
}

}  // namespace orx
