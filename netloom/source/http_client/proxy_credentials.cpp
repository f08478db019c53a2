/*
 * Copies and destroys credential objects through their type descriptors, and keeps one such copy
 * beside a set of proxy settings. The settings' reference and owned_ normally name the same
 * object, but only owned_ is ever destroyed, so a path that changes one has to bring the other in
 * line. Assign and Own replace both, while Edit lets a caller write into the settings and Adopt
 * compares the two pointers to see whether the object was exchanged.
 */
#include "proxy_credentials.h"

#include <new>
#include <utility>

#include "credential_ids.h"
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
        // The descriptor's id tells which record stands behind the base pointer, and so which cast
        // is valid; other types are destroyed without a wipe.
        if (descriptor->serialization_id == kBasicAuthorizationId)
            orx::WipeWithZ(static_cast<HttpProxyBasicAuthorization*>(credentials.get())->Password);
        else if (descriptor->serialization_id == kNtlmAuthorizationId)
            orx::WipeWithZ(static_cast<HttpProxyNtlmAuthorization*>(credentials.get())->Password);
    }
    credentials.DestroyObject();
}

namespace {

// `to` gets the host and port of `from` and a new copy of its credentials (all or nothing); what
// `to` referred to before is left to its owner.
void CopySettings(const HttpProxySettings& from, HttpProxySettings& to, orx::IAllocator* allocator)
{
    SerObjectRef<HttpAuthorizationSettings> copy =
        CopyCredentials(from.AuthorizationSettings, allocator);
    try {
        to.Host = from.Host;
    } catch (...) {
        // The reference does not free its object by itself, so a failed host copy has to destroy
        // it here.
        DestroyCredentials(copy);
        throw;
    }
    to.Port = from.Port;
    to.AuthorizationSettings = copy;
}

}  // namespace

void OwnedProxySettings::Assign(const HttpProxySettings& source)
{
    CopySettings(source, settings_, allocator_);
    // The old object goes only after the copy succeeded; when CopySettings throws, it stays owned
    // and in use.
    DestroyCredentials(owned_);
    owned_ = settings_.AuthorizationSettings;
}

void OwnedProxySettings::Own(HttpProxySettings&& copy) noexcept
{
    DestroyCredentials(owned_);
    settings_.Host.swap(copy.Host);
    settings_.Port = copy.Port;
    owned_ = copy.AuthorizationSettings;
    settings_.AuthorizationSettings = copy.AuthorizationSettings;
    // Emptied so that the object, now owned here, has no second reference in `copy`.
    copy.AuthorizationSettings = SerObjectRef<HttpAuthorizationSettings>();
}

void OwnedProxySettings::CopyTo(HttpProxySettings& out) const
{
    CopySettings(settings_, out, allocator_);
}

HttpProxySettings* OwnedProxySettings::Edit() noexcept { return &settings_; }

void OwnedProxySettings::Adopt()
{
    // The same pointer means that the callback left the object alone or changed it in place; there
    // is nothing to copy.
    if (settings_.AuthorizationSettings.get() == owned_.get())
        return;
    SerObjectRef<HttpAuthorizationSettings> copy;
    try {
        copy = CopyCredentials(settings_.AuthorizationSettings, allocator_);
    } catch (...) {
        // Back to the object still owned, so that both references agree again; host and port keep
        // what the callback wrote.
        settings_.AuthorizationSettings = owned_;
        throw;
    }
    DestroyCredentials(owned_);
    owned_ = copy;
    settings_.AuthorizationSettings = copy;
}

}  // namespace netloom
