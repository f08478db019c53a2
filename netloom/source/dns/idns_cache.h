#pragma once

#include "idns_forward_resolver.h"
#include "idns_reverse_resolver.h"

namespace netloom {

// Also the locator service under which callers find the cache.
class IDnsCache : public orx::IObject {
public:
    static constexpr orx::iid_t interface_id = 0x4BC2DF50;
    static constexpr orx::iid_t service_id = interface_id;

    // A resolver with the same interfaces that offers every query to the cache first.
    virtual orx::result_t WrapForwardResolver(IDnsForwardResolver* resolver,
                                              IDnsForwardResolver** out) = 0;
    virtual orx::result_t WrapReverseResolver(IDnsReverseResolver* resolver,
                                              IDnsReverseResolver** out) = 0;
    // Forgets every answer; settings stay.
    virtual orx::result_t Clear() = 0;

protected:
    ~IDnsCache() = default;
};

}  // namespace netloom
