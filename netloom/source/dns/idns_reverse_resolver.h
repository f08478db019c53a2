#pragma once

#include "dns_query_options.h"
#include "orx/iobject.h"

namespace netloom {

// The text of an IPv4 or IPv6 address to the host name registered for it.
class IDnsReverseResolver : public orx::IObject {
public:
    static constexpr orx::iid_t interface_id = 0x2B7B7D60;

    // Appends the host names of `address` to `names`, then applies the result limit as
    // IDnsForwardResolver::Resolve does.
    virtual orx::result_t ReverseLookup(const orx::string8_t& address,
                                        const DnsQueryOptions* options, DnsHostNames& names) = 0;

protected:
    ~IDnsReverseResolver() = default;
};

}  // namespace netloom
