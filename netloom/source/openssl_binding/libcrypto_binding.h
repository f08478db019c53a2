// The run-time binding of libcrypto: 495 forwarding functions with libcrypto's names, hidden in
// the module, behind a table of entry points that the first LoadCrypto fills from the library.
// Users call LoadCrypto (and then LoadSsl) while they are made, and UnloadSsl and then
// UnloadCrypto when they go; libcrypto is called only while a user exists.
#pragma once

#include <cstddef>
#include <cstdint>

#include "library_binding.h"

namespace OpenSslBinding {

#define NETLOOM_INDEX Libeay
#define NETLOOM_FUNCTION_TABLE "libcrypto_functions.def"
#include "bound_function_index.inc"
#undef NETLOOM_FUNCTION_TABLE
#undef NETLOOM_INDEX

// The rows of the table, in lookup order, and its file, names and entries.
extern const LibraryTable kLibeayTable;

// Opens libcrypto ("libcrypto.so" beside the module, else "libcrypto.so.3" from the loader's
// path) and fills the table, once per loaded module; see LibraryBinding::Load.
void LoadCrypto();
// Nothing: libcrypto stays open until the module is unloaded or the process ends.
void UnloadCrypto() noexcept;

// Fills the table from `g_module`; see GetSymbols.
orx::result_t LibeayGetSymbols(void* g_module, const char** missing);

// A member of every libcrypto user, declared before its SslBindingHolder: bound while the user
// is made, let go when it goes.
class CryptoBindingHolder {
public:
    CryptoBindingHolder() { LoadCrypto(); }
    CryptoBindingHolder(const CryptoBindingHolder&) = delete;
    CryptoBindingHolder& operator=(const CryptoBindingHolder&) = delete;
    ~CryptoBindingHolder() { UnloadCrypto(); }
};

}  // namespace OpenSslBinding
