// The engine table of the C interface: an engine handle is the 1-based index of the engine's
// slot. A destroyed engine leaves a null slot that the next engine takes, so handles stay small
// and the vector never shrinks; each slot counts the engines it has taken, so that a handle with
// its generation names one engine and never a later one in the same slot. Used under the engine
// table's lock (handle_tables.h).
#pragma once

#include <cstdint>
#include <vector>

namespace zafsdk {

class Engine;

struct EngineSlots {
    using Handle = std::uint32_t;
    using Generation = std::uint64_t;

    struct Slot {
        Engine* engine;
        // The number of engines the slot has taken; that of the last one while it is null.
        Generation generation;
    };

    std::vector<Slot> slots;
    // Null slots in `slots`.
    std::uint32_t free_count = 0;
    // Engines taken out with Release whose shut-down goes on outside the table's lock: no engine
    // is made before they are gone (one engine per process).
    std::uint32_t shutting_down = 0;

    // The first null slot takes the engine when there is one, else a new slot is appended.
    // Throws std::bad_alloc and then leaves the table as it was.
    Handle Insert(Engine* engine);
    // False for 0, for a handle past the last slot and for a null slot.
    bool IsValid(Handle handle) const;
    // The engine under the handle, or null when the handle is not valid.
    Engine* Lookup(Handle handle) const;
    // The engine under the handle; XInvalidHandle when the handle is not valid.
    Engine* Find(Handle handle) const;
    // The generation of the engine under a valid handle; 0 for a handle that is not valid.
    Generation GenerationOf(Handle handle) const;
    // The engine under the handle while it is still the one of `generation`, else null.
    Engine* Lookup(Handle handle, Generation generation) const;
    // Nulls the slot and returns its engine, which the caller owns from then on; an invalid
    // handle changes nothing and gives null.
    Engine* Release(Handle handle);
};

}  // namespace zafsdk
