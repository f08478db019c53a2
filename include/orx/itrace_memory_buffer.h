#pragma once

#include <cstdint>

#include "orx/iobject.h"

namespace orx {

// A final trace sink that keeps the newest lines in one block of memory behind a header that a
// reader of a memory image can find.
class ITraceMemoryBuffer : public IObject {
public:
    static constexpr iid_t interface_id = 0xC0D69049;

    // Bytes of text kept; lines longer than half of it are refused.
    virtual result_t SetCapacity(std::uint32_t capacity) = 0;
    virtual result_t GetCapacity(std::uint32_t* out) = 0;
    // The address of the text area.
    virtual result_t GetBuffer(std::uintptr_t* out) = 0;

protected:
    ~ITraceMemoryBuffer() = default;
};

}  // namespace orx
