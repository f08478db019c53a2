// The fixed proxy and proxy-authentication callback that an HttpClientFactoryWithSettings
// shares with its clients, behind a writer-preferring reader/writer lock.
#pragma once

#include "netloom/http_records.h"
#include "netloom/iproxy_auth_callback.h"
#include "orx/interface_list.h"
#include "orx/object.h"
#include "orx/object_root.h"
#include "orx/objptr.h"
#include "orx/writer_preferring_lock.h"
#include "proxy_credentials.h"

namespace netloom {

class FactorySettingsHolder : public orx::IObject,
                              public orx::ObjectRootEx<orx::NoServiceStrategy> {
public:
    using Interfaces = orx::InterfaceList<orx::IObject>;
    using CreationPolicy = orx::SimpleObjectFactory;
    using Made = orx::Object<FactorySettingsHolder, orx::SimpleObjectFactory>;

    // Throws CheckResultFailedException when the lock cannot be made; credential copies are
    // made with `allocator`.
    static orx::objptr_t<Made> Create(orx::IAllocator* allocator);

    // Each under the write lock; the holder keeps a copy of the credential object.
    void SetProxySettings(const HttpProxySettings& settings);
    void SetProxyAuthCallback(IProxyAuthCallback* callback);
    // Each under the read lock; `settings` gets a credential copy that the caller owns.
    void CopyProxySettingsTo(HttpProxySettings& settings);
    orx::objptr_t<IProxyAuthCallback> ProxyAuthCallback();

protected:
    explicit FactorySettingsHolder(orx::IAllocator* allocator);
    ~FactorySettingsHolder() = default;

private:
    orx::WriterPreferringLock lock_;
    OwnedProxySettings settings_;
    orx::objptr_t<IProxyAuthCallback> callback_;
};

}  // namespace netloom
