// The proxy detector as the proxy settings provider asks it in automatic mode: the proxies of a
// URL, and the two flags the provider hands on.
#pragma once

#include <cstdint>

#include "netloom/iproxy_settings_provider.h"
#include "orx/basic_string.h"
#include "orx/iobject.h"
#include "orx/vector.h"

namespace netloom {

class IProxyDetector : public orx::IObject {
public:
    static constexpr orx::iid_t interface_id = 0xF6664E8D;
    // The provider finds its detector in its locator under the interface's id.
    static constexpr orx::iid_t service_id = interface_id;

    // Replaces `proxies` with the proxies detected for `url` (empty: a direct connection) when
    // the detection ended within `timeout` milliseconds (0 and 0xFFFFFFFF: no limit); otherwise
    // eOperationTimeout and `proxies` as it was. The type mask must be kHttpProxyType.
    virtual orx::result_t Detect(const orx::string_t& url, std::uint32_t type_mask,
                                 std::uint32_t timeout,
                                 orx::vector_t<ProxyServerEntry>* proxies) = 0;

protected:
    ~IProxyDetector() = default;
};

class IProxyDetectorSettings : public orx::IObject {
public:
    static constexpr orx::iid_t interface_id = 0x93ADC311;

    // `proxy_for_locals` false: local hosts are reached directly. Always 0.
    virtual orx::result_t SetSettings(bool use_ie, bool proxy_for_locals) = 0;

protected:
    ~IProxyDetectorSettings() = default;
};

}  // namespace netloom
