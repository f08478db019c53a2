// A proxy/stub factory registry that starts empty: callers register the factories of the
// interfaces they carry themselves.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>

#include "orx/interface_list.h"
#include "orx/ips_factory_registry.h"
#include "orx/object.h"
#include "orx/object_root.h"
#include "orx/objptr.h"

namespace orx {

class LocalPSFactoryRegistry : public IPSFactoryRegistry,
                               public ObjectRootEx<AllocatorTracerLocatorStrategy> {
public:
    static constexpr clsid_t class_id = 0xE082E34F;

    using Interfaces = InterfaceList<IPSFactoryRegistry>;
    using CreationPolicy = LocatorObjectFactory;

    // An id that is registered already keeps its first factory; sOk either way.
    result_t RegisterFactory(std::uint32_t id, IObject* factory) override;
    // sOk whether or not the id was registered.
    result_t UnregisterFactory(std::uint32_t id) override;
    // eInvalidArg for a null out, eNotFound for an id without a factory.
    result_t GetFactory(std::uint32_t id, IObject** out) override;

protected:
    explicit LocalPSFactoryRegistry(IServiceLocator* locator) : ObjectRootEx(locator) {}
    ~LocalPSFactoryRegistry() = default;

private:
    std::recursive_mutex mutex_;
    std::map<std::uint32_t, objptr_t<IObject>> factories_;
};

}  // namespace orx
