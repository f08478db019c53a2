#include "zafsdk/source/quarantine.h"

namespace zafsdk {

const qd_sdk::LoadTimeConstant<std::string> ReputationFilteringName("Reputation Filtering");

}  // namespace zafsdk
