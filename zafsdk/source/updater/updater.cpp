#include "zafsdk/source/updater/updater.h"

namespace zafsdk {
namespace UpdaterFilterKeys {

// Framework strings without an allocator (their blocks come from malloc), built in this order.
const qd_sdk::LoadTimeConstant<orx::string_t> ComponentId(u"componentid");
const qd_sdk::LoadTimeConstant<orx::string_t> Os(u"os");
const qd_sdk::LoadTimeConstant<orx::string_t> App(u"app");
const qd_sdk::LoadTimeConstant<orx::string_t> Arch(u"arch");
const qd_sdk::LoadTimeConstant<orx::string_t> SysArch(u"sysarch");
const qd_sdk::LoadTimeConstant<orx::string_t> Target(u"target");

}  // namespace UpdaterFilterKeys
}  // namespace zafsdk
