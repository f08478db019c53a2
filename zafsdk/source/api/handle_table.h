// The id table behind one kind of handle of the C interface (messages, check results, events,
// asynchronous scans). It maps ids to objects it does not own: the C interface creates and
// destroys the objects and keeps the table in step. Every use happens under the table's lock
// (handle_tables.h): shared for a lookup, exclusive for an insertion or removal.
#pragma once

#include <cstdint>
#include <unordered_map>

#include "zafsdk/source/api/invalid_handle.h"

namespace zafsdk {

template <class Object>
struct HandleTable {
    using Id = std::uint32_t;

    std::unordered_map<Id, Object*> entries;
    // The id handed out last; 0 before the first, so no table ever hands out 0.
    Id last_id = 0;

    // The next id after the last one handed out, wrapping from 0xFFFFFFFF to 1 and skipping ids
    // still in the table, becomes the last id and maps to `object`. Throws std::bad_alloc and
    // then leaves the table as it was.
    Id Insert(Object* object)
    {
        Id candidate = last_id;
        do {
            candidate = candidate == 0xFFFFFFFFu ? 1 : candidate + 1;
        } while (entries.count(candidate) != 0);
        entries.emplace(candidate, object);
        last_id = candidate;
        return candidate;
    }

    // The object under `id`; null when the id is not in the table or maps to null.
    Object* Lookup(Id id) const
    {
        const auto found = entries.find(id);
        return found == entries.end() ? nullptr : found->second;
    }

    // The object under `id`; XInvalidHandle when the id is not in the table or maps to null.
    Object* Find(Id id) const
    {
        Object* object = Lookup(id);
        if (!object)
            throw XInvalidHandle();
        return object;
    }

    // Removes the entry and returns its object (null when it mapped to null); XInvalidHandle
    // when the id is not in the table.
    Object* Take(Id id)
    {
        const auto found = entries.find(id);
        if (found == entries.end())
            throw XInvalidHandle();
        Object* object = found->second;
        entries.erase(found);
        return object;
    }

    // Removes the entry and returns its object; null when the id was not in the table.
    Object* Remove(Id id)
    {
        const auto found = entries.find(id);
        if (found == entries.end())
            return nullptr;
        Object* object = found->second;
        entries.erase(found);
        return object;
    }
};

}  // namespace zafsdk
