// Where a storage node and its values stand in the source text.
#pragma once

#include <cstdint>

#include "orx/iobject.h"

namespace orx {

class IStorageLocation : public IObject {
public:
    static constexpr iid_t interface_id = 0x840A08EA;

    // The position of the node's start, row and column counted from 1.
    virtual result_t GetLocation(std::uint32_t* row, std::uint32_t* column) = 0;
    // The position of the named value, counted from 1; eNotFound when the node has none.
    virtual result_t GetValueLocation(const char* name, std::uint32_t* row,
                                      std::uint32_t* column) = 0;

protected:
    ~IStorageLocation() = default;
};

}  // namespace orx
