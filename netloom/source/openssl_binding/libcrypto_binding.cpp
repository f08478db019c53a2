#include "libcrypto_binding.h"

namespace OpenSslBinding {
namespace {

LibraryBinding& CryptoBinding()
{
    // Constant-initialised: usable from any static constructor of the module.
    static LibraryBinding binding(kLibeayTable);
    return binding;
}

}  // namespace

void LoadCrypto() { CryptoBinding().Load(); }

void UnloadCrypto() noexcept { CryptoBinding().Unload(); }

orx::result_t LibeayGetSymbols(void* g_module, const char** missing)
{
    return GetSymbols(kLibeayTable, g_module, missing);
}

}  // namespace OpenSslBinding
