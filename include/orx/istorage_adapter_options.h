// Options of a storage adapter, inherited by every child adapter opened or created later.
#pragma once

#include <cstdint>

#include "orx/iobject.h"

namespace orx {

// Bit 0: children created through the adapter carry no "empty" marker.
constexpr std::uint32_t kAdapterNoEmptyMarkers = 0x1;

class IStorageAdapterOptions : public IObject {
public:
    static constexpr iid_t interface_id = 0x730B16DB;

    virtual result_t GetOptions(std::uint32_t* options) = 0;
    virtual result_t SetOptions(std::uint32_t options) = 0;

protected:
    ~IStorageAdapterOptions() = default;
};

}  // namespace orx
