#include "zafsdk/source/updater/updater.h"

#include "orx/exception.h"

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

namespace zafsdk {
namespace {

[[noreturn]] void NotBuilt()
{
    throw orx::ResultCodeException("updater", __LINE__, orx::eNotImplemented);
}

}  // namespace

Updater::Updater(orx::IServiceLocator*, const qd_sdk::PlatformInfo&, const std::string&, Engine*) {}

bool Updater::Update(const std::string&, const std::string&, bool)
{
    NotBuilt();
}

void Updater::SelfUpdate(const std::string&, const std::string&, bool)
{
    NotBuilt();
}

bool Updater::SelfUpdateAndUpdate(const std::string&, const std::string&, bool)
{
    NotBuilt();
}

bool Updater::UpdateWithBackup(const std::string&, bool)
{
    NotBuilt();
}

orx::result_t Updater::Rollback(const std::string&) noexcept
{
    return orx::eNotImplemented;
}

orx::result_t Updater::RollbackFromBackup() noexcept
{
    return orx::eNotImplemented;
}

std::int64_t Updater::GetBasesUpdateDate()
{
    NotBuilt();
}

void Updater::ResetUpdateEventHub()
{
    NotBuilt();
}

}  // namespace zafsdk
