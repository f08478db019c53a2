#pragma once

#include "dns_query_options.h"
#include "orx/iobject.h"

namespace netloom {

// What a caching resolver tells its cache about each query. A started call answers eNotMatched
// when the caller is to query its resolver, which it then reports exactly once with the same
// name and request record; any other answer is the query's final result (0: the cached list
// was appended to the caller's vector and the result limit applied).
class IDnsResolverEvents : public orx::IObject {
public:
    static constexpr orx::iid_t interface_id = 0x89D6A965;

    virtual orx::result_t OnForwardStarted(const orx::string_t& host, const DnsRequestInfo* info,
                                           DnsAddressTexts& addresses) = 0;
    virtual orx::result_t OnReverseStarted(const orx::string8_t& address,
                                           const DnsRequestInfo* info, DnsHostNames& names) = 0;
    virtual orx::result_t OnForwardFailed(const orx::string_t& host,
                                          const DnsRequestInfo* info) = 0;
    virtual orx::result_t OnReverseFailed(const orx::string8_t& address,
                                          const DnsRequestInfo* info) = 0;
    // `addresses` holds what the query answered for the name, and nothing else.
    virtual orx::result_t OnForwardSucceeded(const orx::string_t& host,
                                             const DnsRequestInfo* info,
                                             const DnsAddressTexts& addresses) = 0;
    virtual orx::result_t OnReverseSucceeded(const orx::string8_t& address,
                                             const DnsRequestInfo* info,
                                             const DnsHostNames& names) = 0;

protected:
    ~IDnsResolverEvents() = default;
};

}  // namespace netloom
