// What a request hands to an asynchronous proxy credential prompt as its callback: it passes
// the one answer on to the request, and lets the request withdraw the prompt.
#pragma once

#include <mutex>

#include "netloom/iasync_proxy_auth_prompt.h"
#include "orx/interface_list.h"
#include "orx/object.h"
#include "orx/object_root.h"
#include "orx/objptr.h"

namespace netloom {

class ProxyAuthPromptHolder : public IProxyAuthPromptCallback,
                              public orx::ObjectRootEx<orx::NoServiceStrategy> {
public:
    using Interfaces = orx::InterfaceList<IProxyAuthPromptCallback>;
    using CreationPolicy = orx::SimpleObjectFactory;
    using Made = orx::Object<ProxyAuthPromptHolder, orx::SimpleObjectFactory>;

    // Aimed at `target`, which it keeps alive until the answer went there (or Detach).
    static orx::objptr_t<Made> Create(IProxyAuthPromptCallback* target);

    // The first answer goes to the target; later ones reach nothing.
    orx::result_t OnCredentials(const ProxyServerEntry* entry) override;
    orx::result_t OnPromptFailed(orx::result_t result) override;

    // Where the prompt service puts its cancellation handle.
    IProxyAuthPromptCancellation** CancellationSlot() noexcept { return cancellation_.Ref(); }
    // Withdraws the prompt (through its handle, when the service gave one) and answers the
    // target at once with eOperationCancelled, so that nobody waits for a service that does not
    // answer after a cancel.
    void CancelPrompt();
    // The target hears nothing more.
    void Detach() noexcept;

protected:
    explicit ProxyAuthPromptHolder(IProxyAuthPromptCallback* target) : target_(target) {}
    ~ProxyAuthPromptHolder() = default;

private:
    // Takes the target and the handle (each at most once).
    orx::objptr_t<IProxyAuthPromptCallback> TakeTarget(
        orx::objptr_t<IProxyAuthPromptCancellation>* cancellation);

    std::recursive_mutex mutex_;
    orx::objptr_t<IProxyAuthPromptCallback> target_;
    orx::objptr_t<IProxyAuthPromptCancellation> cancellation_;
};

}  // namespace netloom
