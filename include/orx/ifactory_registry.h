#pragma once

#include "orx/iobject_factory.h"

namespace orx {

class IServiceLocator;

// The root locator's registry of class factories by class id.
class IFactoryRegistry : public IObject {
public:
    static constexpr iid_t interface_id = 0x0FF1D94D;
    static constexpr iid_t service_id = interface_id;

    // Keeps one reference on `factory`; a class id registered already keeps its first factory.
    virtual result_t RegisterFactory(clsid_t class_id, IObjectFactory* factory) = 0;
    virtual result_t UnregisterFactory(clsid_t class_id) = 0;
    // A counted reference; eNotFound with *out untouched for an unknown class id.
    virtual result_t GetFactory(clsid_t class_id, IObjectFactory** out) = 0;
    // Called once by the root locator.
    virtual result_t Init(IServiceLocator* locator) = 0;

protected:
    ~IFactoryRegistry() = default;
};

}  // namespace orx
