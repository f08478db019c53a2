// Asking for proxy credentials without blocking: the prompt service answers later through the
// callback it is given, on a thread of its own.
#pragma once

#include <cstdint>

#include "netloom/iproxy_settings_provider.h"
#include "orx/iobject.h"

namespace netloom {

// Where a prompt's answer goes; exactly one of the two is called, once.
class IProxyAuthPromptCallback : public orx::IObject {
public:
    static constexpr orx::iid_t interface_id = 0xF9C64829;

    // The proxy with its new credentials; `entry` lives for the call only.
    virtual orx::result_t OnCredentials(const ProxyServerEntry* entry) = 0;
    virtual orx::result_t OnPromptFailed(orx::result_t result) = 0;

protected:
    ~IProxyAuthPromptCallback() = default;
};

// A prompt in progress, as the prompt service hands it out.
class IProxyAuthPromptCancellation : public orx::IObject {
public:
    // Withdraws the prompt; the service still answers the callback afterwards.
    virtual orx::result_t Cancel() = 0;

protected:
    ~IProxyAuthPromptCancellation() = default;
};

class IAsyncProxyAuthPrompt : public orx::IObject {
public:
    static constexpr orx::iid_t interface_id = 0xC5BF34AF;

    // Starts a prompt for the proxy of `entry` (read during the call only); *cancellation may
    // receive the prompt's handle with one reference. A negative result: no answer will come.
    virtual orx::result_t PromptProxyAuthAsync(std::uint32_t client_tag,
                                               const ProxyServerEntry* entry,
                                               IProxyAuthPromptCallback* callback,
                                               IProxyAuthPromptCancellation** cancellation) = 0;

protected:
    ~IAsyncProxyAuthPrompt() = default;
};

}  // namespace netloom
