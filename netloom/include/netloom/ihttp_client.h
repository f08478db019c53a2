// An HTTP client of the module: requests made synchronously or handed out as asynchronous
// operations, with the settings that every request of the client shares.
#pragma once

#include <cstdint>

#include "netloom/http_records.h"
#include "netloom/ihttp_request_callback.h"
#include "netloom/iproxy_auth_callback.h"
#include "orx/iasync_operation.h"
#include "orx/iio.h"
#include "orx/iobject.h"

namespace netloom {

class IHttpClient : public orx::IObject {
public:
    static constexpr orx::iid_t interface_id = 0x3E908636;

    // The client's own fixed proxy; eInvalidState for clients whose requests take their proxies
    // from a provider. The client keeps a copy of the credential object: the caller keeps its
    // own.
    virtual orx::result_t SetProxySettings(const HttpProxySettings& settings) = 0;
    // A copy of the proxy in use: 0 for the client's own, sFalse for the factory's. The
    // credential object in `settings` is a new copy that the caller owns and destroys
    // (SerObjectRef::DestroyObject); whatever `settings` referred to before is left alone.
    virtual orx::result_t GetProxySettings(HttpProxySettings& settings) = 0;
    // Replaces the factory's callback for this client's requests (null: none at all).
    virtual orx::result_t SetProxyAuthCallback(IProxyAuthCallback* callback) = 0;
    // reuse: 0 makes every later request forbid connection reuse; `value` is kept unused.
    virtual orx::result_t SetConnectionOptions(std::uint32_t reuse, std::uint32_t value) = 0;
    // One request, waited for: at most ConnectionTimeOut + RequestTimeOut milliseconds, without
    // a limit when both are 0. `response` is written only when the result is not negative.
    virtual orx::result_t Execute(const orx::string_t& url, const HttpRequestParams& params,
                                  const HttpRequestType& type, orx::IIO* request_body,
                                  orx::IIO* response_body, HttpResponseParams* response) = 0;
    // One request started; its end reaches `callback` (may be null). *operation (may be null)
    // receives its handle with one reference; without one the request is cancelled at once.
    virtual orx::result_t ExecuteAsync(const orx::string_t& url, const HttpRequestParams& params,
                                       const HttpRequestType& type, orx::IIO* request_body,
                                       orx::IIO* response_body, IHttpRequestCallback* callback,
                                       orx::IAsyncOperation** operation) = 0;

protected:
    ~IHttpClient() = default;
};

}  // namespace netloom
