// The module's placeholder service of class 0xE9117943: it answers its interface, whose only
// operation is not implemented.
#pragma once

#include "orx/interface_list.h"
#include "orx/object.h"
#include "orx/object_root.h"

namespace netloom {

constexpr orx::clsid_t kNotImplementedServiceClassId = 0xE9117943;

class INotImplementedService : public orx::IObject {
public:
    static constexpr orx::iid_t interface_id = 0x36EE6FAD;

    // eNotImplemented, whatever it is given.
    virtual orx::result_t Call(const void* arguments, void* results) = 0;

protected:
    ~INotImplementedService() = default;
};

class NotImplementedService : public INotImplementedService,
                              public orx::ObjectRootEx<orx::AllocatorTracerLocatorStrategy> {
public:
    using Interfaces = orx::InterfaceList<INotImplementedService>;
    using CreationPolicy = orx::LocatorObjectFactory;

    orx::result_t Call(const void*, void*) override { return orx::eNotImplemented; }

protected:
    explicit NotImplementedService(orx::IServiceLocator* locator) : ObjectRootEx(locator) {}
    ~NotImplementedService() = default;
};

}  // namespace netloom
