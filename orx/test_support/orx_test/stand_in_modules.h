// The stand-in modules (stand_in_modules/) that the module-loading tests open: ids and the
// interfaces shared by the modules and the tests.
#pragma once

#include "orx/iobject.h"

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

// A parent locator that answers this id with a success (object or not) makes the root locator's
// construction fail as when memory runs out: its factory then reports the failure.
constexpr orx::iid_t kRefuseCreationServiceId = 0x7E57DEAD;

// The events: the root locator's Shutdown, the destruction of the root locator (its last
// Release), and the module's unloading (its static objects destroyed at dlclose).
constexpr const char* kShutdownEvent = "Shutdown";
constexpr const char* kLocatorDestroyedEvent = "locator destroyed";
constexpr const char* kModuleUnloadedEvent = "module unloaded";

}  // namespace orx_test
