/*
 * Starts from fixed 32-bit texts and replaces only the machine's architecture, so a failed
 * processor query or an unlisted processor keeps "i386"; the product's own architecture never
 * changes.
 */
#include "zafsdk/source/platform_texts.h"

#include "orx/sys_info.h"

namespace zafsdk {

PlatformTexts CurrentPlatformTexts()
{
    PlatformTexts texts{orx::string_t(u"Linux-49"), orx::string_t(u"i386"),
                        orx::string_t(u"i386")};
    const orx::sys_info::CpuInfo& cpu = orx::sys_info::GetCpuInfo();
    if (orx::Succeeded(cpu.result)) {
        if (cpu.architecture == orx::sys_info::kX64)
            texts.sysarch = orx::string_t(u"x64");
        else if (cpu.architecture == orx::sys_info::kIa64)
            texts.sysarch = orx::string_t(u"itw");
    }
    return texts;
}

}  // namespace zafsdk
