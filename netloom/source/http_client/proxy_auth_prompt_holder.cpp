/*
 * Hands the outcome of one credential prompt to its target, whether that is credentials, a failure
 * or a cancel. These paths and Detach all go through TakeTarget, which moves the target out under
 * the mutex, so the first of them gets it and later ones find null and do nothing. TakeTarget has
 * released the mutex by the time the target or the cancellation handle is called.
 */
#include "proxy_auth_prompt_holder.h"

#include <utility>

namespace netloom {

orx::objptr_t<ProxyAuthPromptHolder::Made> ProxyAuthPromptHolder::Create(
    IProxyAuthPromptCallback* target)
{
    orx::objptr_t<Made> holder;
    *holder.Ref() = orx::SimpleObjectFactory::New<ProxyAuthPromptHolder>(target);
    return holder;
}

orx::objptr_t<IProxyAuthPromptCallback> ProxyAuthPromptHolder::TakeTarget(
    orx::objptr_t<IProxyAuthPromptCancellation>* cancellation)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (cancellation)
        *cancellation = std::move(cancellation_);
    else
        cancellation_ = nullptr;
    return std::move(target_);
}

orx::result_t ProxyAuthPromptHolder::OnCredentials(const ProxyServerEntry* entry)
{
    // The answer goes out without the holder's lock: a service that waits in its cancel for
    // the answer it is delivering must not wait on this holder.
    if (orx::objptr_t<IProxyAuthPromptCallback> target = TakeTarget(nullptr))
        return target->OnCredentials(entry);
    return orx::sOk;
}

orx::result_t ProxyAuthPromptHolder::OnPromptFailed(orx::result_t result)
{
    if (orx::objptr_t<IProxyAuthPromptCallback> target = TakeTarget(nullptr))
        return target->OnPromptFailed(result);
    return orx::sOk;
}

void ProxyAuthPromptHolder::CancelPrompt()
{
    orx::objptr_t<IProxyAuthPromptCancellation> cancellation;
    // Both are taken before Cancel runs: an answer that the service gives from inside Cancel finds
    // no target, and the target hears the cancellation alone.
    orx::objptr_t<IProxyAuthPromptCallback> target = TakeTarget(&cancellation);
    if (cancellation)
        cancellation->Cancel();
    cancellation = nullptr;
    if (target)
        target->OnPromptFailed(orx::eOperationCancelled);
}

void ProxyAuthPromptHolder::Detach() noexcept { TakeTarget(nullptr); }

}  // namespace netloom
