// The database updater.
#pragma once

#include "oem/helpers/load_time_constant.h"
#include "orx/basic_string.h"

namespace zafsdk {

// The keys of the update task filter that the self-update, update, rollback and database-date
// operations hand to the updater modules.
namespace UpdaterFilterKeys {

extern const qd_sdk::LoadTimeConstant<orx::string_t> ComponentId;
extern const qd_sdk::LoadTimeConstant<orx::string_t> Os;
extern const qd_sdk::LoadTimeConstant<orx::string_t> App;
extern const qd_sdk::LoadTimeConstant<orx::string_t> Arch;
extern const qd_sdk::LoadTimeConstant<orx::string_t> SysArch;
extern const qd_sdk::LoadTimeConstant<orx::string_t> Target;

}  // namespace UpdaterFilterKeys
}  // namespace zafsdk
