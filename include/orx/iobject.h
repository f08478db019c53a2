// The base of every interface of the framework's object model.
#pragma once

#include <cstdint>

#include "orx/result_codes.h"

namespace orx {

// Interface, service and class ids are unsigned 32-bit values; 0 names IObject.
using iid_t = std::uint32_t;
using clsid_t = std::uint32_t;

// Operations in this order: AddRef, Release, QueryInterface. Objects destroy themselves when
// their count drops to 0, so the interface is never deleted through this type.
class IObject {
public:
    static constexpr iid_t interface_id = 0;

    // Adds a reference and returns the new count.
    virtual std::uint32_t AddRef() = 0;
    // Drops a reference and returns the new count; the object is destroyed at 0.
    virtual std::uint32_t Release() = 0;
    // Stores the interface `iid` with one added reference in *out; eNoInterface when unsupported.
    virtual result_t QueryInterface(iid_t iid, void** out) = 0;

protected:
    IObject() = default;
    IObject(const IObject&) = default;
    IObject& operator=(const IObject&) = default;
    ~IObject() = default;
};

}  // namespace orx
