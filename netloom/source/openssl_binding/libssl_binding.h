// The run-time binding of libssl, made as the libcrypto binding is (libcrypto_binding.h): a
// forwarding function per name of libssl_functions.def, hidden in the module, behind a table that
// the first LoadSsl fills from the library. Users bind libcrypto first.
#pragma once

#include <cstddef>
#include <cstdint>

#include "library_binding.h"

namespace OpenSslBinding {

#define NETLOOM_INDEX Ssleay
#define NETLOOM_FUNCTION_TABLE "libssl_functions.def"
#include "bound_function_index.inc"
#undef NETLOOM_FUNCTION_TABLE
#undef NETLOOM_INDEX

// The rows of the table, in lookup order, and its file, names and entries.
extern const LibraryTable kSsleayTable;

// Opens libssl ("libssl.so" beside the module, else "libssl.so.3" from the loader's path) and
// fills the table, once per loaded module; see LibraryBinding::Load.
void LoadSsl();
// Nothing: libssl stays open until the module is unloaded or the process ends.
void UnloadSsl() noexcept;

// Fills the table from `g_module`; see GetSymbols.
orx::result_t SsleayGetSymbols(void* g_module, const char** missing);

// Members of every libssl user, the libcrypto one declared first: bound while the user is made,
// let go (UnloadSsl, then UnloadCrypto) when it goes.
class SslBindingHolder {
public:
    SslBindingHolder() { LoadSsl(); }
    SslBindingHolder(const SslBindingHolder&) = delete;
    SslBindingHolder& operator=(const SslBindingHolder&) = delete;
    ~SslBindingHolder() { UnloadSsl(); }
};

}  // namespace OpenSslBinding
