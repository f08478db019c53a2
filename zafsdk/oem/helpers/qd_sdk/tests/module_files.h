// Module names of the modules that the module-loading tests open, and whether one is loaded.
#pragma once

#include <dlfcn.h>

#include <string>

#include "test_paths.h"

namespace sdk_test {

// The file that a module name names: "dir/mod" is "dir/libmod.so".
inline std::string ModuleFile(const std::string& module_name)
{
    const std::size_t slash = module_name.rfind('/');
    const std::size_t base = slash == std::string::npos ? 0 : slash + 1;
    return module_name.substr(0, base) + "lib" + module_name.substr(base) + ".so";
}

// True while the process has the module's file loaded.
inline bool IsLoaded(const std::string& module_name)
{
    void* handle = ::dlopen(ModuleFile(module_name).c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!handle)
        return false;
    ::dlclose(handle);
    return true;
}

// The module's live-object answer (orxCanUnloadModule): 0 when nothing it made is alive.
inline int CanUnload(void* handle)
{
    using Export = int (*)();
    const auto can_unload = reinterpret_cast<Export>(::dlsym(handle, "orxCanUnloadModule"));
    return can_unload ? can_unload() : -1;
}

// The stand-ins of orx/test_support/stand_in_modules.
inline const std::string kServicesStandIn =
    std::string(test_paths::kStandInDir) + "/stand_in_services";
inline const std::string kServicesWithoutShutdown =
    std::string(test_paths::kStandInDir) + "/stand_in_services_without_shutdown";
inline const std::string kWithoutEntry =
    std::string(test_paths::kStandInDir) + "/stand_in_without_entry";
// Serves only a class of its own: neither the root locator nor the published service.
inline const std::string kTestModule = test_paths::kTestModuleName;

}  // namespace sdk_test
