// The HTTP client factories of the module: HttpClientFactory (0x5284BBC5), whose clients take
// their proxies from a proxy settings provider, and HttpClientFactoryWithSettings (0x69DCD555),
// whose clients share one fixed proxy and proxy-authentication callback set on the factory.
#pragma once

#include <cstdint>

#include "netloom/http_records.h"
#include "netloom/ihttp_client.h"
#include "netloom/iproxy_auth_callback.h"
#include "orx/iobject.h"

namespace netloom {

inline constexpr orx::clsid_t kHttpClientFactoryClassId = 0x5284BBC5;
inline constexpr orx::clsid_t kHttpClientFactoryWithSettingsClassId = 0x69DCD555;

class IHttpClientFactory : public orx::IObject {
public:
    static constexpr orx::iid_t interface_id = 0xF623E84A;

    virtual orx::result_t CreateClient(IHttpClient** client) = 0;
    // The shared fixed proxy (eInvalidState where clients use a provider). The factory keeps a
    // copy of the credential object: the caller keeps its own.
    virtual orx::result_t SetProxySettings(const HttpProxySettings& settings) = 0;
    // The shared callback, or none (eInvalidState where clients use a provider).
    virtual orx::result_t SetProxyAuthCallback(IProxyAuthCallback* callback) = 0;

protected:
    ~IHttpClientFactory() = default;
};

class ITaggedHttpClientFactory : public orx::IObject {
public:
    static constexpr orx::iid_t interface_id = 0x8C2A356B;

    // `tag` goes with every request of the client to the proxy credential prompts.
    virtual orx::result_t CreateClient(std::uint32_t tag, IHttpClient** client) = 0;

protected:
    ~ITaggedHttpClientFactory() = default;
};

}  // namespace netloom
