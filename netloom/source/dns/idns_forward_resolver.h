#pragma once

#include "dns_query_options.h"
#include "orx/iobject.h"

namespace netloom {

// Host names to the address texts that the system resolver gives for them.
class IDnsForwardResolver : public orx::IObject {
public:
    static constexpr orx::iid_t interface_id = 0xBD2CE545;

    // Appends the addresses of `host` to `addresses` in the system's order, then cuts the vector
    // to `options->maxResults` entries (its earlier entries count too). Without options, or with
    // maxResults 0, every entry stays.
    virtual orx::result_t Resolve(const orx::string_t& host, const DnsQueryOptions* options,
                                  DnsAddressTexts& addresses) = 0;

protected:
    ~IDnsForwardResolver() = default;
};

}  // namespace netloom
