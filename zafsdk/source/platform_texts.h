// The platform texts that the engine traces at start-up and hands to the updater: the
// operating system, the product's architecture and the machine's architecture.
#pragma once

#include "orx/basic_string.h"

namespace zafsdk {

struct PlatformTexts {
    orx::string_t os;
    orx::string_t arch;
    orx::string_t sysarch;
};

// os "Linux-49", arch "i386", and sysarch "x64" on a 64-bit x86 machine, "itw" on Itanium and
// "i386" on any other (or when the processor cannot be asked).
PlatformTexts CurrentPlatformTexts();

}  // namespace zafsdk
