// Taking back a child node that a failed save added behind a stored one of the same name.
#pragma once

#include <cstdint>

#include "istorage_child_removal.h"
#include "orx/istorage.h"
#include "orx/objptr.h"

namespace orx {

// Removes the child that a save added at `index` under `name`. Deletion by name takes the first
// child of the name: when `name_was_taken` (a stored child came before the new one) and the
// storage cannot remove by position, the unfinished child is left behind the stored one.
inline void RemoveAddedChild(IStorage& parent, std::uint32_t index, const char* name,
                             bool name_was_taken)
{
    objptr_t<IStorageChildRemoval> removal;
    if (Succeeded(parent.QueryInterface(IStorageChildRemoval::interface_id,
                                        reinterpret_cast<void**>(removal.Ref()))) &&
        removal) {
        removal->DeleteChildAt(index);
        return;
    }
    if (!name_was_taken)
        parent.DeleteChild(name);
}

}  // namespace orx
