// The stand-in modules (stand_in_modules/) that the module-loading tests open: ids and the
// interfaces shared by the modules and the tests.
#pragma once

#include "orx/iobject.h"
#include "orx/iobject_factory.h"

namespace orx_test {

// The class of the services module's root locator, which the root-locator stand-in serves.
constexpr orx::clsid_t kRootLocatorClassId = 0x27C14243;
// A module class published as a service, and the interface it is published for.
constexpr orx::clsid_t kStandInServiceClassId = 0xF8A6F064;

class IStandInService : public orx::IObject {
public:
    static constexpr orx::iid_t interface_id = 0x5FD84AFF;

    // kStandInServiceAnswer: proves a call ran the module's code.
    virtual std::int32_t Answer() = 0;

protected:
    ~IStandInService() = default;
};

constexpr std::int32_t kStandInServiceAnswer = 0x5E7F1CE;

// What the stand-ins report of their life, through the parent locator they were created with.
class IEventRecorder : public orx::IObject {
public:
    static constexpr orx::iid_t interface_id = 0x7E57E7E0;

    virtual void Record(const char* event) = 0;

protected:
    ~IEventRecorder() = default;
};

// The stand-ins' answer for a class id is scripted by the locator they are asked with: when it
// supplies this interface, every class id goes to it first.
class IModuleScript : public orx::IObject {
public:
    static constexpr orx::iid_t interface_id = 0x7E57F5C1;

    // The module's answer for `class_id`: a result code and, with it, a counted factory or none.
    // eNotImplemented leaves the class id to the module's own classes.
    virtual orx::result_t GetFactory(orx::clsid_t class_id, orx::IObjectFactory** out) = 0;

protected:
    ~IModuleScript() = default;
};

// A parent locator that answers this id with a success (object or not) makes the root locator's
// construction fail as when memory runs out: its factory then reports the failure.
constexpr orx::iid_t kRefuseCreationServiceId = 0x7E57DEAD;

// The events: the root locator's Shutdown, the destruction of the root locator (its last
// Release), and the module's unloading (its static objects destroyed at dlclose).
constexpr const char* kShutdownEvent = "Shutdown";
constexpr const char* kLocatorDestroyedEvent = "locator destroyed";
constexpr const char* kModuleUnloadedEvent = "module unloaded";

}  // namespace orx_test
