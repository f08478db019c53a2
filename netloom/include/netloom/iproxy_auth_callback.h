// The caller's answer when its fixed proxy refuses a request (HTTP 407) or asks for another
// proxy (HTTP 305).
#pragma once

#include <cstdint>

#include "netloom/http_records.h"
#include "orx/iobject.h"

namespace netloom {

class IHttpClient;

class IProxyAuthCallback : public orx::IObject {
public:
    // 0: the request is made again with `settings` as now written (the callback may rewrite
    // them; a credential object it puts there stays its own, the request copies it). Any other
    // answer ends the request with the proxy's status.
    virtual orx::result_t OnProxyAuthRequired(IHttpClient* client, std::uint16_t status,
                                              const HttpRequestInfo* request,
                                              HttpProxySettings* settings) = 0;

protected:
    ~IProxyAuthCallback() = default;
};

}  // namespace netloom
