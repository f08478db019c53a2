// A stand-in module's link to the tests' control service: found in the locator a module
// object is made with, and kept until the module is unloaded, so that the unloading itself
// is reported.
#pragma once

#include <mutex>
#include <string>

#include "orx/iservice_locator.h"
#include "orx/objptr.h"
#include "updater_facade/updater_facade_control.h"

namespace standins {

class ControlLink {
public:
    explicit ControlLink(const char* module_name) : module_name_(module_name) {}
    ControlLink(const ControlLink&) = delete;
    ControlLink& operator=(const ControlLink&) = delete;
    ~ControlLink()
    {
        if (kept_)
            kept_->Record(("unloaded " + module_name_).c_str());
    }

    // The control service of `locator`, or null; the first one found is also kept.
    orx::objptr_t<IUpdaterFacadeControl> Find(orx::IServiceLocator* locator)
    {
        orx::objptr_t<IUpdaterFacadeControl> control;
        void* found = nullptr;
        if (locator && orx::Succeeded(locator->GetInterface(IUpdaterFacadeControl::interface_id, 0,
                                                            &found)) &&
            found)
            *control.Ref() = static_cast<IUpdaterFacadeControl*>(found);
        std::lock_guard<std::mutex> guard(mutex_);
        if (control && !kept_)
            kept_ = control;
        return control;
    }

private:
    const std::string module_name_;
    std::mutex mutex_;
    orx::objptr_t<IUpdaterFacadeControl> kept_;
};

}  // namespace standins
