// The reputation-filtering store, which holds messages for a later second check.
#pragma once

#include <string>

#include "oem/helpers/load_time_constant.h"

namespace zafsdk {

// The store's component name: its trace lines begin with it and ": ", its error lines read
// "Error in ", the name, then " thread: " or " destructor: ".
extern const qd_sdk::LoadTimeConstant<std::string> ReputationFilteringName;

}  // namespace zafsdk
