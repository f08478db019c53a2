// Fixed proxy settings with a credential object of their own. Every holder of proxy settings
// (the factory's shared settings, a client, a request) keeps its own copy of the credential
// object, made through the object's type descriptor, and destroys only that copy: a caller
// may free or change its object at any time after handing it over.
#pragma once

#include "netloom/http_records.h"
#include "orx/iallocator.h"

namespace netloom {

// A new object equal to `source`'s, made with `allocator` (empty for an empty source or one
// without descriptor). Throws std::bad_alloc.
SerObjectRef<HttpAuthorizationSettings> CopyCredentials(
    const SerObjectRef<HttpAuthorizationSettings>& source, orx::IAllocator* allocator);

// Overwrites the password of a Basic or NTLM credential object with 'z', then destroys it.
void DestroyCredentials(SerObjectRef<HttpAuthorizationSettings>& credentials) noexcept;

class OwnedProxySettings {
public:
    explicit OwnedProxySettings(orx::IAllocator* allocator) : allocator_(allocator) {}
    OwnedProxySettings(const OwnedProxySettings&) = delete;
    OwnedProxySettings& operator=(const OwnedProxySettings&) = delete;
    ~OwnedProxySettings() { DestroyCredentials(owned_); }

    const HttpProxySettings& get() const noexcept { return settings_; }
    // Takes copies of `source` (all or nothing).
    void Assign(const HttpProxySettings& source);
    // Takes `copy` (whose credential object was made for it) as it is.
    void Own(HttpProxySettings&& copy) noexcept;
    // `out` gets the host, the port and a credential copy that its caller owns.
    void CopyTo(HttpProxySettings& out) const;

    // For a callback that rewrites the settings in place: Edit, let it write, then Adopt. A
    // credential object that the callback put there is copied (the callback keeps its own);
    // the one it replaced is destroyed.
    HttpProxySettings* Edit() noexcept;
    void Adopt();

private:
    orx::IAllocator* const allocator_;
    HttpProxySettings settings_;
    // The object that settings_ refer to, unless a callback has just written another there.
    SerObjectRef<HttpAuthorizationSettings> owned_;
};

}  // namespace netloom
