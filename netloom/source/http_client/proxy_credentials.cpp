#include "credential_ids.h"
#include "proxy_credentials.h"

#include <new>
#include <utility>

#include "orx/wipe_text.h"

namespace netloom {

SerObjectRef<HttpAuthorizationSettings> CopyCredentials(
    const SerObjectRef<HttpAuthorizationSettings>& source, orx::IAllocator* allocator)
{
    const orx::MetaInfo* descriptor = source.descriptor();
    if (source.empty() || !descriptor || !descriptor->operations)
        return {};
    void* copy = descriptor->operations->Create(source.get(), allocator);
    if (!copy)
        throw std::bad_alloc();
    // Credential records derive from the field-less base alone: the base is at the start.
    return SerObjectRef<HttpAuthorizationSettings>(static_cast<HttpAuthorizationSettings*>(copy),
                                                   descriptor, allocator);
}

void DestroyCredentials(SerObjectRef<HttpAuthorizationSettings>& credentials) noexcept
{
    const orx::MetaInfo* descriptor = credentials.descriptor();
    if (!credentials.empty() && descriptor) {
        if (descriptor->serialization_id == kBasicAuthorizationId)
            orx::WipeWithZ(static_cast<HttpProxyBasicAuthorization*>(credentials.get())->Password);
        else if (descriptor->serialization_id == kNtlmAuthorizationId)
            orx::WipeWithZ(static_cast<HttpProxyNtlmAuthorization*>(credentials.get())->Password);
    }
    credentials.DestroyObject();
}

void OwnedProxySettings::Assign(const HttpProxySettings& source)
{
    SerObjectRef<HttpAuthorizationSettings> copy =
        CopyCredentials(source.AuthorizationSettings, allocator_);
    try {
        settings_.Host = source.Host;
    } catch (...) {
        DestroyCredentials(copy);
        throw;
    }
    settings_.Port = source.Port;
    settings_.AuthorizationSettings = copy;
    DestroyCredentials(owned_);
    owned_ = copy;
}

void OwnedProxySettings::Own(HttpProxySettings&& copy) noexcept
{
    DestroyCredentials(owned_);
    settings_.Host.swap(copy.Host);
    settings_.Port = copy.Port;
    owned_ = copy.AuthorizationSettings;
    settings_.AuthorizationSettings = copy.AuthorizationSettings;
    copy.AuthorizationSettings = SerObjectRef<HttpAuthorizationSettings>();
}

void OwnedProxySettings::CopyTo(HttpProxySettings& out) const
{
    SerObjectRef<HttpAuthorizationSettings> copy =
        CopyCredentials(settings_.AuthorizationSettings, allocator_);
    try {
        out.Host = settings_.Host;
    } catch (...) {
        DestroyCredentials(copy);
        throw;
    }
    out.Port = settings_.Port;
    out.AuthorizationSettings = copy;
}

HttpProxySettings* OwnedProxySettings::Edit() noexcept { return &settings_; }

void OwnedProxySettings::Adopt()
{
    if (settings_.AuthorizationSettings.get() == owned_.get())
        return;
    SerObjectRef<HttpAuthorizationSettings> copy;
    try {
        copy = CopyCredentials(settings_.AuthorizationSettings, allocator_);
    } catch (...) {
        settings_.AuthorizationSettings = owned_;
        throw;
    }
    DestroyCredentials(owned_);
    owned_ = copy;
    settings_.AuthorizationSettings = copy;
}

}  // namespace netloom
