// The three platform texts that the engine traces at start-up and hands to the updater.
#pragma once

#include "orx/basic_string.h"
#include "orx/sys_info.h"

namespace qd_sdk {

struct PlatformInfo {
    // The texts of this process's machine (the processor record of orx::sys_info).
    PlatformInfo();
    // The texts of the machine that `cpu` describes.
    explicit PlatformInfo(const orx::sys_info::CpuInfo& cpu);

    // "Linux-49".
    orx::string_t os;
    // The architecture the SDK is built for: "i386".
    orx::string_t arch;
    // The machine's: "x64" for 64-bit x86, "itw" for Itanium, "i386" for 32-bit x86, any other
    // kind and a record that could not be read.
    orx::string_t sysarch;
};

}  // namespace qd_sdk
