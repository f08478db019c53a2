// The live-object count of the module that this runtime is linked into. Every run-time module
// links its own copy of the runtime archive with hidden symbols, so each module counts only the
// objects and class factories that it made itself.
#pragma once

#include <atomic>
#include <cstdint>

#include "orx/result_codes.h"

namespace orx {

// 0 when the module is loaded; changed only by the two locked operations below.
extern std::atomic<std::int32_t> ModuleObjectCount;

inline void IncrementModuleObjectCount() { ModuleObjectCount.fetch_add(1); }

// Callers decrement after the object's destructors have run, so a reader that sees 0 may unload.
inline void DecrementModuleObjectCount() { ModuleObjectCount.fetch_sub(1); }

// The answer of the module export orxCanUnloadModule: 0 when nothing of the module is
// alive, else 1.
inline result_t CanUnloadModule()
{
    return ModuleObjectCount.load() == 0 ? sOk : sFalse;
}

namespace detail {

// The first base of every orx::Object: counts the object from before T is constructed until
// after T is destroyed.
class ObjectModuleAutoLock {
protected:
    ObjectModuleAutoLock() { IncrementModuleObjectCount(); }
    ObjectModuleAutoLock(const ObjectModuleAutoLock&) { IncrementModuleObjectCount(); }
    ObjectModuleAutoLock& operator=(const ObjectModuleAutoLock&) = default;
    ~ObjectModuleAutoLock() { DecrementModuleObjectCount(); }
};

}  // namespace detail
}  // namespace orx
