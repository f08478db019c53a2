// The URL normaliser's second interface: the two Normalize operations that take a flags word
// (IUrlNormalizer's slots 5 and 6).
#pragma once

#include <cstdint>

#include "orx/basic_string.h"
#include "orx/iobject.h"

namespace netloom {

class IUrlNormalizer2 : public orx::IObject {
public:
    static constexpr orx::iid_t interface_id = 0xABA741BB;

    // As IUrlNormalizer::Normalize (url, form, flags, result).
    virtual orx::result_t Normalize(const orx::string8_t& url, const std::uint32_t& form,
                                    std::uint32_t flags, orx::string8_t& result) = 0;
    // As IUrlNormalizer::Normalize (url, reserved, form, flags, result).
    virtual orx::result_t Normalize(const orx::string8_t& url, void* reserved,
                                    const std::uint32_t& form, std::uint32_t flags,
                                    orx::string8_t& result) = 0;

protected:
    ~IUrlNormalizer2() = default;
};

}  // namespace netloom
