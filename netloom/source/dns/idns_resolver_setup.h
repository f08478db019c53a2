#pragma once

#include <cstdint>

#include "orx/iobject.h"

namespace netloom {

class IDnsResolverSetup : public orx::IObject {
public:
    static constexpr orx::iid_t interface_id = 0x484154FF;

    // Stores the resolver's time-out in milliseconds (0: no limit), which a cache in front of
    // the resolver takes as the longest wait for another caller's query of a name.
    virtual orx::result_t SetTimeout(const std::uint32_t* timeout) = 0;

protected:
    ~IDnsResolverSetup() = default;
};

// IDnsResolverSetup for a class that also implements IDnsResolverSettings, whose SetTimeout has
// the same signature and other rules: its SetTimeout arrives as SetupSetTimeout.
class DnsResolverSetupFace : public IDnsResolverSetup {
public:
    orx::result_t SetTimeout(const std::uint32_t* timeout) final { return SetupSetTimeout(timeout); }

protected:
    ~DnsResolverSetupFace() = default;
    virtual orx::result_t SetupSetTimeout(const std::uint32_t* timeout) = 0;
};

}  // namespace netloom
