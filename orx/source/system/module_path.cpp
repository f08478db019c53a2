/*
 * Asks dladdr which loaded module contains an address and copies its file name; on eNotFound the
 * path stays untouched.
 */
#include "orx/module_path.h"

#include <dlfcn.h>

#include <cstring>

namespace orx {

result_t GetModulePath(const void* address, string8_t& path)
{
    Dl_info info{};
    if (::dladdr(address, &info) == 0 || !info.dli_fname)
        return eNotFound;
    path.assign(info.dli_fname, static_cast<std::uint32_t>(std::strlen(info.dli_fname)));
    return sOk;
}

}  // namespace orx
