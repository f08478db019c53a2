/*
 * Stores engines in reusable slots and resolves handles to them, with IsValid as the common gate
 * before a slot is indexed.
 */
#include "zafsdk/source/tables/engine_slots.h"

#include <algorithm>

#include "zafsdk/source/tables/invalid_handle.h"

namespace zafsdk {

EngineSlots::Handle EngineSlots::Insert(Engine* engine)
{
    // A count above 0 means that a null slot exists, so the search result is used without a test
    // against end().
    if (free_count > 0) {
        const auto slot = std::find_if(slots.begin(), slots.end(),
                                       [](const Slot& candidate) { return !candidate.engine; });
        slot->engine = engine;
        // A slot's second engine gets generation 2, so a lookup with the same handle and
        // generation 1 gives null.
        ++slot->generation;
        --free_count;
        return static_cast<Handle>(slot - slots.begin()) + 1;
    }
    slots.push_back(Slot{engine, 1});
    return static_cast<Handle>(slots.size());
}

bool EngineSlots::IsValid(Handle handle) const
{
    return handle != 0 && handle <= slots.size() && slots[handle - 1].engine != nullptr;
}

Engine* EngineSlots::Lookup(Handle handle) const
{
    return IsValid(handle) ? slots[handle - 1].engine : nullptr;
}

Engine* EngineSlots::Find(Handle handle) const
{
    Engine* engine = Lookup(handle);
    if (!engine)
        throw XInvalidHandle();
    return engine;
}

EngineSlots::Generation EngineSlots::GenerationOf(Handle handle) const
{
    return IsValid(handle) ? slots[handle - 1].generation : 0;
}

Engine* EngineSlots::Lookup(Handle handle, Generation generation) const
{
    return IsValid(handle) && slots[handle - 1].generation == generation ? slots[handle - 1].engine
                                                                         : nullptr;
}

Engine* EngineSlots::Release(Handle handle)
{
    // A repeated release stops here, so one null slot is not counted twice.
    if (!IsValid(handle))
        return nullptr;
    Engine* engine = slots[handle - 1].engine;
    // The generation stays, for the next Insert to count on from.
    slots[handle - 1].engine = nullptr;
    ++free_count;
    return engine;
}

}  // namespace zafsdk
