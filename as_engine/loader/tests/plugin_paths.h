// Where the stand-in engine plugin libraries are, and whether one is loaded in the process.
#pragma once

#include <dlfcn.h>

#include <string>

#include "orx/text_conversion.h"
#include "test_paths.h"

namespace loader_test {

inline std::string PluginFile(const std::string& variant)
{
    return std::string(test_paths::kEnginePluginDir) + "/lib" + variant + ".so";
}

// A UTF-8 text (a path as the file system spells it) as the UTF-16 text of the loader's
// arguments; empty when it is not UTF-8.
inline std::u16string Utf16(const std::string& utf8)
{
    orx::string_t wide;
    if (orx::Failed(orx::text::Utf8ToUtf16(utf8.data(), utf8.data() + utf8.size(), wide, 0)))
        return {};
    return std::u16string(wide.view());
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
