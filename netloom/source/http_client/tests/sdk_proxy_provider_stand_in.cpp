/*
 * Plays a proxy provider that hands out one configured proxy and keeps a log of its calls.
 * Configure stores the record, ResolveProxy appends a copy of it to the caller's list, and
 * PromptProxyAuth copies it over the caller's entry. UpdateProxy only logs what it is given, so an
 * update does not change later answers. A code set through FailWith is returned by all three
 * before they do their work.
 */
#include "sdk_proxy_provider_stand_in.h"

#include <stdexcept>

#include "orx/exception_mapping.h"
#include "orx/trace_message.h"

namespace netloom_test {

SdkProxyProviderStandIn::SdkProxyProviderStandIn(orx::IAllocator* allocator, orx::ITracer* tracer,
                                                 bool stores_per_target)
    : tracer_(tracer), stores_per_target_(stores_per_target), configured_(allocator)
{
}

std::uint32_t SdkProxyProviderStandIn::AddRef() { return ++refs_; }

// Nothing is deleted at zero. The count starts at zero and only shows whether references balance,
// so the object's owner must keep it alive.
std::uint32_t SdkProxyProviderStandIn::Release() { return --refs_; }

orx::result_t SdkProxyProviderStandIn::QueryInterface(orx::iid_t iid, void** out)
{
    if (!out)
        return orx::eInvalidArg;
    // The class has two interface bases, so each branch casts to the base that was asked for
    // before the address becomes a void pointer.
    if (iid == 0 || iid == IProxyProvider::interface_id || iid == kSecondInterfaceId) {
        *out = static_cast<IProxyProvider*>(this);
    } else if (iid == IProxyProviderUpdate::interface_id && stores_per_target_) {
        *out = static_cast<IProxyProviderUpdate*>(this);
    } else {
        *out = nullptr;
        // Leaves without adding a reference. The update interface also ends here unless the object
        // was made to store proxies per target.
        return orx::eNoInterface;
    }
    AddRef();
    return orx::sOk;
}

void SdkProxyProviderStandIn::Configure(const std::u16string& host, std::uint16_t port,
                                        const std::u16string& user,
                                        const std::u16string& password, std::uint32_t auth_type)
{
    std::lock_guard<std::mutex> guard(mutex_);
    configured_.host.assign(host.data(), static_cast<std::uint32_t>(host.size()));
    configured_.port = port;
    configured_.userName.assign(user.data(), static_cast<std::uint32_t>(user.size()));
    configured_.password.assign(password.data(), static_cast<std::uint32_t>(password.size()));
    configured_.authType = auth_type;
    // Sets the type back to HTTP, so a different type has to be set after this call.
    configured_.proxyType = netloom::kHttpProxyType;
    configured_set_ = true;
}

orx::result_t SdkProxyProviderStandIn::ResolveProxy(const netloom::ProxyTarget& target,
                                                    std::uint32_t type_mask,
                                                    orx::vector_t<netloom::ProxySettings>* proxies)
{
    std::lock_guard<std::mutex> guard(mutex_);
    // Logged before the failure check, so failing calls are counted as well.
    resolve_calls_.push_back({std::u16string(target.host.view()), target.port, type_mask});
    if (fail_with_ != 0)
        return fail_with_;
    // No configured proxy is a success that leaves the list as it was.
    if (!configured_set_)
        return orx::sOk;
    // The mask matters only to a proxy with authentication: with proxy type 2 and mask 1 the two
    // share no bit and the call fails, while authentication type 0 skips the test.
    if (configured_.authType != 0 && (type_mask & configured_.proxyType) == 0) {
        ORX_TRACE(tracer_, orx::kTraceError)
            << "ResolveProxy: supported proxy types " << type_mask << " not contain proxy type "
            << configured_.proxyType;
        return orx::eUnexpected;
    }
    proxies->push_back(configured_);
    return orx::sOk;
}

// The caller's entry is written only on success; after a failure it keeps its old contents.
orx::result_t SdkProxyProviderStandIn::PromptProxyAuth(netloom::ProxySettings* entry)
{
    std::lock_guard<std::mutex> guard(mutex_);
    if (fail_with_ != 0)
        return fail_with_;
    try {
        // Counted before the throw, so an event whose callback fails still counts.
        ++auth_failed_events_;
        if (callback_throws_)
            throw std::runtime_error("the host program's callback failed");
    } catch (...) {
        ORX_TRACE(tracer_, orx::kTraceError) << "PromptProxyAuth: exception in callback";
        return orx::eUnexpected;
    }
    *entry = configured_;
    return orx::sOk;
}

orx::result_t SdkProxyProviderStandIn::UpdateProxy(const netloom::ProxyTarget&,
                                                   const netloom::ProxySettings& proxy)
{
    std::lock_guard<std::mutex> guard(mutex_);
    if (fail_with_ != 0)
        return fail_with_;
    updates_.push_back(proxy);
    return orx::sOk;
}

std::vector<SdkProxyProviderStandIn::Target> SdkProxyProviderStandIn::resolve_calls() const
{
    // The copy is made under the lock, so a test can read it while other threads go on calling.
    std::lock_guard<std::mutex> guard(mutex_);
    return resolve_calls_;
}

std::vector<netloom::ProxySettings> SdkProxyProviderStandIn::updates() const
{
    std::lock_guard<std::mutex> guard(mutex_);
    return updates_;
}

}  // namespace netloom_test
