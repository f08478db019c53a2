// The URL normaliser's third interface: the four Transform operations (IUrlNormalizer's slots 7
// to 10).
#pragma once

#include <cstdint>

#include "orx/basic_string.h"
#include "orx/iobject.h"

namespace netloom {

// Turns URL text that the caller holds as a begin and end pair into a string, in two directions
// and for two input widths. The suffix 8 or 16 names the width of the input units only, while the
// direction decides the type of the result. The interface has no state of its own, and an
// implementer must override all four operations in this order, because callers reach them by their
// position in the virtual table.
class IUrlTransformer : public orx::IObject {
public:
    // The id by which QueryInterface finds this face; implementation and callers must agree on it.
    static constexpr orx::iid_t interface_id = 0x480E498B;

    // As the operations of the same names of IUrlNormalizer.
    virtual orx::result_t TransformToTechnical8(std::uint32_t reserved, std::int32_t lenientScheme,
                                                std::int32_t transformOptions,
                                                const char* urlBegin, const char* urlEnd,
                                                orx::string8_t& result) = 0;
    // Differs from the 8-bit operation only in its input units; the result is 8-bit text here too.
    virtual orx::result_t TransformToTechnical16(std::uint32_t reserved,
                                                 std::int32_t lenientScheme,
                                                 std::int32_t transformOptions,
                                                 const char16_t* urlBegin,
                                                 const char16_t* urlEnd,
                                                 orx::string8_t& result) = 0;
    // The result is an orx::string_t here, not the 8-bit string of the technical direction.
    virtual orx::result_t TransformToUserFriendly8(std::uint32_t reserved,
                                                   std::int32_t lenientScheme,
                                                   std::int32_t transformOptions,
                                                   const char* urlBegin, const char* urlEnd,
                                                   orx::string_t& result) = 0;
    virtual orx::result_t TransformToUserFriendly16(std::uint32_t reserved,
                                                    std::int32_t lenientScheme,
                                                    std::int32_t transformOptions,
                                                    const char16_t* urlBegin,
                                                    const char16_t* urlEnd,
                                                    orx::string_t& result) = 0;

protected:
    // Protected and not virtual, so deleting through this interface does not compile; holders give
    // up their reference instead.
    ~IUrlTransformer() = default;
};

}  // namespace netloom
