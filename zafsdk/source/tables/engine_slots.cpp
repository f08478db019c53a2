#include "zafsdk/source/tables/engine_slots.h"

#include <algorithm>

#include "zafsdk/source/tables/invalid_handle.h"

namespace zafsdk {

EngineSlots::Handle EngineSlots::Insert(Engine* engine)
{
    if (free_count > 0) {
        const auto slot = std::find(slots.begin(), slots.end(), nullptr);
        *slot = engine;
        --free_count;
        return static_cast<Handle>(slot - slots.begin()) + 1;
    }
    slots.push_back(engine);
    return static_cast<Handle>(slots.size());
}

bool EngineSlots::IsValid(Handle handle) const
{
    return handle != 0 && handle <= slots.size() && slots[handle - 1] != nullptr;
}

Engine* EngineSlots::Lookup(Handle handle) const
{
    return IsValid(handle) ? slots[handle - 1] : nullptr;
}

Engine* EngineSlots::Find(Handle handle) const
{
    Engine* engine = Lookup(handle);
    if (!engine)
        throw XInvalidHandle();
    return engine;
}

bool EngineSlots::Holds(const Engine* engine) const
{
    return engine && std::find(slots.begin(), slots.end(), engine) != slots.end();
}

Engine* EngineSlots::Release(Handle handle)
{
    if (!IsValid(handle))
        return nullptr;
    Engine* engine = slots[handle - 1];
    slots[handle - 1] = nullptr;
    ++free_count;
    return engine;
}

}  // namespace zafsdk
