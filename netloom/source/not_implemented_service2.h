// The module's second placeholder service, of class 0x618FA0F7: it answers two interfaces whose
// operations are not supported, and no object of it is ever handed out, as its initialisation
// always fails with eNotSupported.
#pragma once

#include "orx/interface_list.h"
#include "orx/object.h"
#include "orx/object_root.h"

namespace netloom {

constexpr orx::clsid_t kNotImplementedService2ClassId = 0x618FA0F7;

class INotSupportedService : public orx::IObject {
public:
    static constexpr orx::iid_t interface_id = 0xF36907D8;

    // Each eNotSupported, whatever it is given.
    virtual orx::result_t First(const void* arguments, void* results) = 0;
    virtual orx::result_t Second(const void* arguments, void* results) = 0;
    virtual orx::result_t Third(const void* arguments, void* results) = 0;

protected:
    ~INotSupportedService() = default;
};

class INotSupportedService2 : public orx::IObject {
public:
    static constexpr orx::iid_t interface_id = 0x73077B81;

    // Each eNotSupported, whatever it is given.
    virtual orx::result_t First(const void* arguments, void* results) = 0;
    virtual orx::result_t Second(const void* arguments, void* results) = 0;

protected:
    ~INotSupportedService2() = default;
};

class NotImplementedService2 : public INotSupportedService,
                               public INotSupportedService2,
                               public orx::ObjectRootEx<orx::AllocatorTracerLocatorStrategy> {
public:
    using Interfaces = orx::InterfaceList<INotSupportedService, INotSupportedService2>;
    using CreationPolicy = orx::InitializingObjectFactory<orx::LocatorObjectFactory>;

    // Both interfaces name their operations alike; one body answers for both.
    orx::result_t First(const void*, void*) override { return orx::eNotSupported; }
    orx::result_t Second(const void*, void*) override { return orx::eNotSupported; }
    orx::result_t Third(const void*, void*) override { return orx::eNotSupported; }

protected:
    explicit NotImplementedService2(orx::IServiceLocator* locator) : ObjectRootEx(locator) {}
    ~NotImplementedService2() = default;

    orx::result_t Initialize() { return orx::eNotSupported; }
};

}  // namespace netloom
