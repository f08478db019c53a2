// Where the stand-in engine plugin libraries are, and whether one is loaded in the process.
#pragma once

#include <dlfcn.h>

#include <string>
#include "test_paths.h"

namespace loader_test {

inline std::string PluginFile(const std::string& variant)
{
    return std::string(test_paths::kEnginePluginDir) + "/lib" + variant + ".so";
}

inline std::u16string Utf16(const std::string& ascii)
{
    return std::u16string(ascii.begin(), ascii.end());
}

inline std::u16string PluginPath(const std::string& variant)
{
    return Utf16(PluginFile(variant));
}

// Asks without opening: a loaded library is found (and its count restored at once).
inline bool IsLoaded(const std::string& file)
{
    void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!handle)
        return false;
    dlclose(handle);
    return true;
}

}  // namespace loader_test
