#pragma once

#include "dns_cache_settings.h"
#include "orx/iobject.h"

namespace netloom {

class IDnsCacheSettings : public orx::IObject {
public:
    static constexpr orx::iid_t interface_id = 0xFE386C9D;

    // Taken as given; new lifetimes apply to entries stamped from then on, a lower maximum
    // evicts at once.
    virtual orx::result_t SetSettings(const DnsCacheSettings* settings) = 0;
    // The values exactly as stored (zeros stay zeros).
    virtual orx::result_t GetSettings(DnsCacheSettings* settings) = 0;

protected:
    ~IDnsCacheSettings() = default;
};

}  // namespace netloom
