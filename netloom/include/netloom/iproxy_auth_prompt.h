// Asking for new proxy credentials when a proxy refused the ones a request had.
#pragma once

#include <cstdint>

#include "netloom/iproxy_settings_provider.h"
#include "orx/iobject.h"

namespace netloom {

class IProxyAuthPrompt : public orx::IObject {
public:
    static constexpr orx::iid_t interface_id = 0x4081CB4F;

    // Writes the answer for the proxy of `entry` into `entry`; `client_tag` names the client
    // that asks.
    virtual orx::result_t PromptProxyAuth(std::uint32_t client_tag, ProxyServerEntry* entry) = 0;

protected:
    ~IProxyAuthPrompt() = default;
};

}  // namespace netloom
