// A byte store addressed by 64-bit positions: the cached view of a store offers the same face as
// the store it wraps.
#pragma once

#include <cstdint>

#include "orx/byte_range.h"
#include "orx/iobject.h"

namespace orx {

class IRandomAccessIO : public IObject {
public:
    static constexpr iid_t interface_id = 0xDA9951FC;

    // Reads up to the range's length at `position`; range->end is moved to one past the last
    // byte read (to range->begin when nothing was read).
    virtual result_t Read(std::uint64_t position, ByteRange* range) = 0;
    virtual result_t Write(std::uint64_t position, const ConstByteRange* range) = 0;
    virtual result_t Flush() = 0;
    virtual result_t GetSize(std::uint64_t* size) = 0;
    virtual result_t SetSize(std::uint64_t size) = 0;

protected:
    ~IRandomAccessIO() = default;
};

}  // namespace orx
