// libssl's functions as the module calls them: the forwarding functions, the module's own
// replacements for the functions that OpenSSL 3.0 no longer has (and for the ALPN functions, which
// a library may lack), and the table that binds them.
#include "libssl_api.h"
#include "libssl_binding.h"

#include <cstddef>
#include <type_traits>

namespace {

void* g_ssleayEntries[OpenSslBinding::Ssleay::kFunctionCount];
void* g_ssleayExtraEntries[OpenSslBinding::Ssleay::Extras::kExtraCount];

}  // namespace

#define NETLOOM_INDEX OpenSslBinding::Ssleay
#define NETLOOM_ENTRIES g_ssleayEntries
#define NETLOOM_FUNCTION_TABLE "libssl_functions.def"
#include "bound_function_forwarding.inc"

extern "C" __attribute__((visibility("hidden"))) const SSL_METHOD* SSLv2_client_method()
{
    return nullptr;
}

namespace {

template <class F>
F SslExtraEntry(std::size_t index, const char* name)
{
    return OpenSslBinding::BoundEntry<F>(g_ssleayExtraEntries, index, name);
}

#define NETLOOM_SSL_EXTRA_CALL(name) \
    SslExtraEntry<decltype(&::name)>(OpenSslBinding::Ssleay::Extras::name, #name)

}  // namespace

// What the functions do when the library lacks them: what 3.0 does in their place, or the
// function's failure result.
namespace SsleayReplacements {

void SSL_load_error_strings()
{
    NETLOOM_SSL_EXTRA_CALL(OPENSSL_init_ssl)(
        OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);
}

int SSL_library_init() { return NETLOOM_SSL_EXTRA_CALL(OPENSSL_init_ssl)(0, nullptr); }

// SSL 3.0 is not in the library.
const SSL_METHOD* SSLv3_client_method() { return nullptr; }

int SSL_CTX_get_ex_new_index(long argument, void* pointer, CRYPTO_EX_new* made,
                             CRYPTO_EX_dup* copied, CRYPTO_EX_free* freed)
{
    return ::CRYPTO_get_ex_new_index(CRYPTO_EX_INDEX_SSL_CTX, argument, pointer, made, copied,
                                     freed);
}

// A library without ALPN negotiates no protocol: offering protocols fails (1, as these two
// report a failure), and none is ever selected.
int SSL_CTX_set_alpn_protos(SSL_CTX*, const unsigned char*, unsigned int) { return 1; }
int SSL_set_alpn_protos(SSL*, const unsigned char*, unsigned int) { return 1; }
void SSL_CTX_set_alpn_select_cb(SSL_CTX*, SSL_CTX_alpn_select_cb_func, void*) {}

void SSL_get0_alpn_selected(const SSL*, const unsigned char** data, unsigned int* length)
{
    *data = nullptr;
    *length = 0;
}

}  // namespace SsleayReplacements

#define NETLOOM_REPLACEMENTS SsleayReplacements
#include "bound_function_rows.inc"
#undef NETLOOM_REPLACEMENTS
#undef NETLOOM_FUNCTION_TABLE
#undef NETLOOM_ENTRIES
#undef NETLOOM_INDEX
#undef NETLOOM_SSL_EXTRA_CALL

namespace OpenSslBinding {

const LibraryTable kSsleayTable = {
    "ssl",
    "libssl.so.3",
    reinterpret_cast<const void*>(&::SSLeay),
    "SsleayGetSymbols(staticData.g_module)",
    Ssleay::kFunctions,
    Ssleay::kFunctionCount,
    g_ssleayEntries,
    Ssleay::kExtraNames,
    Ssleay::Extras::kExtraCount,
    g_ssleayExtraEntries,
};

}  // namespace OpenSslBinding
