#pragma once

#include <cstdint>

#include "orx/iobject.h"

namespace orx {

// Issues the numbers of one connection: its export handles and its call numbers.
class IHandleSource : public IObject {
public:
    static constexpr iid_t interface_id = 0x18D508CE;

    // The next number, one above the last (the first after creation is 1).
    virtual result_t NextHandle(std::uint64_t* out) = 0;

protected:
    ~IHandleSource() = default;
};

}  // namespace orx
