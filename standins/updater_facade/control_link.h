// The update modules' link to the tests' control service.
#pragma once

#include "standins/control_link.h"
#include "updater_facade/updater_facade_control.h"

namespace standins {

using ControlLink = ControlLinkOf<IUpdaterFacadeControl>;

}  // namespace standins
