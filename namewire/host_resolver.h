// The one class of libnamewire.
#pragma once

#include "namewire/ihost_resolver.h"
#include "orx/interface_list.h"
#include "orx/iobject_factory.h"
#include "orx/object.h"
#include "orx/object_root.h"
#include "resolve_worker.h"

namespace namewire {

// Keeps no state between lookups: several threads may resolve through one resolver at once,
// each into its own vector.
class HostResolver : public IHostResolver,
                     public orx::ObjectRootEx<orx::AllocatorTracerLocatorStrategy> {
public:
    using Interfaces =
        orx::InterfaceList<IHostResolver,
                           orx::InterfaceAlias<IHostResolver::kSecondInterfaceId, IHostResolver>,
                           orx::InterfaceAlias<IHostResolver::kThirdInterfaceId, IHostResolver>>;
    using CreationPolicy = orx::LocatorObjectFactory;

    orx::result_t Resolve(const orx::string8_t& host, AddressTexts& out) override;
    orx::result_t Resolve(const orx::string8_t& host, AddressTexts& out,
                          std::uint32_t timeout) override;
    orx::result_t Resolve(const orx::string8_t& host, std::uint32_t timeout, AddressTexts& out,
                          void* reserved) override;

protected:
    explicit HostResolver(orx::IServiceLocator* locator);
    ~HostResolver();

    // The resolver functions the lookups go through: the system's.
    virtual const AddressLookup& Lookup() const { return SystemAddressLookup(); }
};

// The module's class switch: the class factory of HostResolver for kHostResolverClassId.
orx::result_t NamewireGetObjectFactory(orx::IServiceLocator* locator, orx::clsid_t class_id,
                                       orx::IObjectFactory** out) noexcept;

}  // namespace namewire
