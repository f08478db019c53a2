/*
 * Gives a fixed operating system name and process architecture, and derives only the system
 * architecture from the CPU query, where a failed query or an unlisted architecture counts as
 * i386.
 */
#include "oem/helpers/qd_sdk/platform_info.h"

namespace qd_sdk {
namespace {

const char16_t* SysArchText(const orx::sys_info::CpuInfo& cpu)
{
    if (orx::Failed(cpu.result))
        return u"i386";
    switch (cpu.architecture) {
    case orx::sys_info::kX64:
        return u"x64";
    case orx::sys_info::kIa64:
        return u"itw";
    default:
        return u"i386";
    }
}

}  // namespace

PlatformInfo::PlatformInfo() : PlatformInfo(orx::sys_info::GetCpuInfo()) {}

PlatformInfo::PlatformInfo(const orx::sys_info::CpuInfo& cpu)
    : os(u"Linux-49"), arch(u"i386"), sysarch(SysArchText(cpu))
{
}

}  // namespace qd_sdk
