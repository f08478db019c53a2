#include "libssl_binding.h"

namespace OpenSslBinding {
namespace {

LibraryBinding& SslBinding()
{
    // Constant-initialised: usable from any static constructor of the module.
    static LibraryBinding binding(kSsleayTable);
    return binding;
}

}  // namespace

void LoadSsl() { SslBinding().Load(); }

void UnloadSsl() noexcept { SslBinding().Unload(); }

orx::result_t SsleayGetSymbols(void* g_module, const char** missing)
{
    return GetSymbols(kSsleayTable, g_module, missing);
}

}  // namespace OpenSslBinding
