// Removal of one child by position, for storages whose children may share a name: deletion by
// name always takes the first child of that name. Internal to the services module: the
// framework's storages answer it and its savers ask for it; no other module sees it.
#pragma once

#include <cstdint>

#include "orx/iobject.h"

namespace orx {

class IStorageChildRemoval : public IObject {
public:
    static constexpr iid_t interface_id = 0x5D3A9E41;

    // Removes the index-th child node and its whole subtree; ePathNotFound when there is none.
    virtual result_t DeleteChildAt(std::uint32_t index) = 0;

protected:
    ~IStorageChildRemoval() = default;
};

}  // namespace orx
