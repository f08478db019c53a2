// Tells the listeners of the update event hub that the cloud client's configuration files may
// have changed with the databases, and then that the component "HVN" was updated.
#pragma once

#include <array>

#include "orx/basic_string.h"
#include "orx/iservice_locator.h"
#include "orx/result_codes.h"

namespace zafsdk {

// The cloud client's five files, in the order the listeners receive them: each the updater
// environment's expansion of its reference, or a fixed name when the environment is missing
// or does not know the reference.
std::array<orx::string_t, 5> ResolveHvnConfigFileNames(orx::IServiceLocator* locator);

// 0 when the listeners accepted the files (also when nobody listens); eUnspecifiedError
// without an event hub; otherwise the first refusing listener's result. Throws only when
// memory runs out or the locator has no tracer.
orx::result_t UpdateHVNConfig(orx::IServiceLocator* locator);

}  // namespace zafsdk
