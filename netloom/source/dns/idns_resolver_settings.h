#pragma once

#include <cstdint>

#include "orx/iobject.h"

namespace netloom {

class IDnsResolverSettings : public orx::IObject {
public:
    static constexpr orx::iid_t interface_id = 0x382F5449;

    // eInvalidArg for a null pointer.
    virtual orx::result_t SetTimeout(const std::uint32_t* timeout) = 0;
    virtual orx::result_t GetTimeout(std::uint32_t* timeout) = 0;

protected:
    ~IDnsResolverSettings() = default;
};

// IDnsResolverSettings for a class that also implements IDnsResolverSetup: its SetTimeout
// arrives as SettingsSetTimeout.
class DnsResolverSettingsFace : public IDnsResolverSettings {
public:
    orx::result_t SetTimeout(const std::uint32_t* timeout) final
    {
        return SettingsSetTimeout(timeout);
    }

protected:
    ~DnsResolverSettingsFace() = default;
    virtual orx::result_t SettingsSetTimeout(const std::uint32_t* timeout) = 0;
};

}  // namespace netloom
