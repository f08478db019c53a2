#pragma once

#include <cstdint>

#include "orx/iallocator.h"

namespace orx {

// Makes allocator objects over the C heap; each new allocator holds the caller's one reference.
class IAllocatorsFactory : public IObject {
public:
    static constexpr iid_t interface_id = 0x8B877874;
    static constexpr iid_t service_id = interface_id;

    // Bit 0 of the flags: blocks come zero-filled.
    static constexpr std::uint32_t kZeroFilled = 0x1;

    // A malloc allocator. *out is null unless the call succeeds.
    virtual result_t CreateAllocator(IAllocator** out) = 0;
    // A calloc allocator with kZeroFilled, else as CreateAllocator.
    virtual result_t CreateAllocatorWithFlags(std::uint32_t flags, IAllocator** out) = 0;

protected:
    ~IAllocatorsFactory() = default;
};

}  // namespace orx
