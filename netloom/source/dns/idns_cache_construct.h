/*
 * An interface of a single call that hands a cache its settings, for callers that need not read
 * them back.
 */
#pragma once

#include "dns_cache_settings.h"
#include "orx/iobject.h"

namespace netloom {

class IDnsCacheConstruct : public orx::IObject {
public:
    static constexpr orx::iid_t interface_id = 0x568DF0E9;

    // The same as IDnsCacheSettings::SetSettings.
    virtual orx::result_t Construct(const DnsCacheSettings* settings) = 0;

protected:
    ~IDnsCacheConstruct() = default;
};

}  // namespace netloom
