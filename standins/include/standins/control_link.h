// A stand-in module's link to the tests' control service (an object answering Control, which a
// test registers as a service of the locator the module's objects are made with): found in that
// locator and kept until the module is unloaded, so that the unloading itself is reported.
#pragma once

#include <mutex>
#include <string>

#include "orx/iservice_locator.h"
#include "orx/objptr.h"

namespace standins {

// Control must have Record(const char*).
template <class Control>
class ControlLinkOf {
public:
    explicit ControlLinkOf(const char* module_name) : module_name_(module_name) {}
    ControlLinkOf(const ControlLinkOf&) = delete;
    ControlLinkOf& operator=(const ControlLinkOf&) = delete;
    ~ControlLinkOf()
    {
        if (kept_)
            kept_->Record(("unloaded " + module_name_).c_str());
    }

    // The control service of `locator`, or null; the first one found is also kept.
    orx::objptr_t<Control> Find(orx::IServiceLocator* locator)
    {
        orx::objptr_t<Control> control;
        void* found = nullptr;
        if (locator && orx::Succeeded(locator->GetInterface(Control::interface_id, 0, &found)) &&
            found)
            *control.Ref() = static_cast<Control*>(found);
        std::lock_guard<std::mutex> guard(mutex_);
        if (control && !kept_)
            kept_ = control;
        return control;
    }

private:
    const std::string module_name_;
    std::mutex mutex_;
    orx::objptr_t<Control> kept_;
};

}  // namespace standins
