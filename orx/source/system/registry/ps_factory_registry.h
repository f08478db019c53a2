// The root locator's registry of proxy/stub factories by interface id.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>

#include "orx/interface_list.h"
#include "orx/ips_factory_registry.h"
#include "orx/objptr.h"

namespace orx {

// Embedded in the root locator (EmbeddedObject<PSFactoryRegistry>); one recursive mutex guards
// the map, and factories taken out are released after it is let go.
class PSFactoryRegistry : public IRootPSFactoryRegistry {
public:
    using Interfaces = InterfaceList<IPSFactoryRegistry>;

    // Id 0 or a null factory is a failed check (eUnknownException); a registered id gives
    // eAlreadyDone and keeps the first factory.
    result_t RegisterFactory(std::uint32_t id, IObject* factory) override;
    // eAlreadyDone for an id that is not registered.
    result_t UnregisterFactory(std::uint32_t id) override;
    result_t GetFactory(std::uint32_t id, IObject** out) override;
    // Nothing to do.
    result_t Init(IServiceLocator* locator) override;

    result_t Clear() noexcept;

protected:
    PSFactoryRegistry() = default;
    ~PSFactoryRegistry() = default;

private:
    std::recursive_mutex mutex_;
    std::map<std::uint32_t, objptr_t<IObject>> factories_;
};

}  // namespace orx
