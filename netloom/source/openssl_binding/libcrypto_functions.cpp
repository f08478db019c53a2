// libcrypto's functions as the module calls them: the forwarding functions, the module's own
// replacements for the functions that OpenSSL 3.0 no longer has, and the table that binds them.
// Every function that the installed headers still declare is checked against its declaration.
#include "libcrypto_api.h"
#include "libcrypto_binding.h"

#include <cstdarg>
#include <cstddef>
#include <type_traits>

namespace {

void* g_libeayEntries[OpenSslBinding::Libeay::kFunctionCount];
void* g_libeayExtraEntries[OpenSslBinding::Libeay::Extras::kExtraCount];

}  // namespace

#define NETLOOM_INDEX OpenSslBinding::Libeay
#define NETLOOM_ENTRIES g_libeayEntries
#define NETLOOM_FUNCTION_TABLE "libcrypto_functions.def"
#include "bound_function_forwarding.inc"

// The variadic functions hand their arguments to their fixed-argument twins.
extern "C" __attribute__((visibility("hidden"))) int BIO_printf(BIO* bio, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    const int result = BIO_vprintf(bio, format, arguments);
    va_end(arguments);
    return result;
}

extern "C" __attribute__((visibility("hidden"))) int BIO_snprintf(char* buffer, size_t size,
                                                                   const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    const int result = BIO_vsnprintf(buffer, size, format, arguments);
    va_end(arguments);
    return result;
}

extern "C" __attribute__((visibility("hidden"))) void ERR_add_error_data(int count, ...)
{
    va_list arguments;
    va_start(arguments, count);
    ERR_add_error_vdata(count, arguments);
    va_end(arguments);
}

namespace {

template <class F>
F ExtraEntry(std::size_t index, const char* name)
{
    return OpenSslBinding::BoundEntry<F>(g_libeayExtraEntries, index, name);
}

#define NETLOOM_EXTRA_CALL(name) \
    ExtraEntry<decltype(&::name)>(OpenSslBinding::Libeay::Extras::name, #name)

}  // namespace

// What the functions that OpenSSL 3.0 dropped do when the library lacks them: what 3.0 does in
// their place, or the function's failure result where 3.0 has no such service.
namespace LibeayReplacements {

// 3.0 frees its tables, strings and engines itself at exit.
void CRYPTO_cleanup_all_ex_data() {}
void ERR_free_strings() {}
void EVP_cleanup() {}
void ENGINE_cleanup() {}

void OPENSSL_add_all_algorithms_noconf()
{
    NETLOOM_EXTRA_CALL(OPENSSL_init_crypto)(
        OPENSSL_INIT_ADD_ALL_CIPHERS | OPENSSL_INIT_ADD_ALL_DIGESTS, nullptr);
}

void ERR_load_crypto_strings()
{
    NETLOOM_EXTRA_CALL(OPENSSL_init_crypto)(OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);
}

// No entropy-gathering daemon in 3.0: the connection fails.
int RAND_egd(const char*) { return -1; }

// The decoder context of these is gone in 3.0: they fail.
int asn1_const_Finish(Asn1ConstContext*) { return 0; }
int asn1_GetSequence(Asn1ConstContext*, long*) { return 0; }
void asn1_add_error(const unsigned char*, int) {}

char* BUF_strdup(const char* text)
{
    return NETLOOM_EXTRA_CALL(CRYPTO_strdup)(text, OPENSSL_FILE, OPENSSL_LINE);
}

char* BUF_strndup(const char* text, size_t size)
{
    return NETLOOM_EXTRA_CALL(CRYPTO_strndup)(text, size, OPENSSL_FILE, OPENSSL_LINE);
}

void* BUF_memdup(const void* data, size_t size)
{
    return NETLOOM_EXTRA_CALL(CRYPTO_memdup)(data, size, OPENSSL_FILE, OPENSSL_LINE);
}

// Memory checking is never on in 3.0 as built here: the previous mode was "off".
int CRYPTO_mem_ctrl(int) { return 0; }

// 3.0 locks its own objects; the 1.0 locks are not needed.
void CRYPTO_lock(int, int, const char*, int) {}

int CRYPTO_add_lock(int* value, int amount, int, const char*, int)
{
    return __atomic_add_fetch(value, amount, __ATOMIC_ACQ_REL);
}

void OpenSSLDie(const char* file, int line, const char* assertion)
{
    NETLOOM_EXTRA_CALL(OPENSSL_die)(assertion, file, line);
}

void ERR_put_error(int library, int, int reason, const char* file, int line)
{
    NETLOOM_EXTRA_CALL(ERR_new)();
    NETLOOM_EXTRA_CALL(ERR_set_debug)(file, line, nullptr);
    NETLOOM_EXTRA_CALL(ERR_set_error)(library, reason, nullptr);
}

unsigned long EVP_CIPHER_CTX_flags(const EVP_CIPHER_CTX* context)
{
    return ::EVP_CIPHER_flags(::EVP_CIPHER_CTX_cipher(context));
}

void EVP_MD_CTX_init(EVP_MD_CTX* context) { ::EVP_MD_CTX_cleanup(context); }

void EVP_CIPHER_CTX_init(EVP_CIPHER_CTX* context) { ::EVP_CIPHER_CTX_cleanup(context); }

// Not built into this libcrypto.
const EVP_CIPHER* EVP_idea_cbc() { return nullptr; }

void HMAC_CTX_init(HMAC_CTX* context) { NETLOOM_EXTRA_CALL(HMAC_CTX_reset)(context); }
void HMAC_CTX_cleanup(HMAC_CTX* context) { NETLOOM_EXTRA_CALL(HMAC_CTX_reset)(context); }

int X509_STORE_CTX_get_ex_new_index(long argument, void* pointer, CRYPTO_EX_new* made,
                                    CRYPTO_EX_dup* copied, CRYPTO_EX_free* freed)
{
    return ::CRYPTO_get_ex_new_index(CRYPTO_EX_INDEX_X509_STORE_CTX, argument, pointer, made,
                                     copied, freed);
}

// The priority queue left the public interface: no queue or item is ever made.
PriorityItem* pitem_new(unsigned char*, void*) { return nullptr; }
void pitem_free(PriorityItem*) {}
PriorityQueue* pqueue_new() { return nullptr; }
void pqueue_free(PriorityQueue*) {}
PriorityItem* pqueue_insert(PriorityQueue*, PriorityItem*) { return nullptr; }
PriorityItem* pqueue_peek(PriorityQueue*) { return nullptr; }
PriorityItem* pqueue_pop(PriorityQueue*) { return nullptr; }
PriorityItem* pqueue_find(PriorityQueue*, unsigned char*) { return nullptr; }
PriorityItem* pqueue_iterator(PriorityQueue*) { return nullptr; }
PriorityItem* pqueue_next(PriorityItem**) { return nullptr; }
int pqueue_size(PriorityQueue*) { return 0; }

}  // namespace LibeayReplacements

#define NETLOOM_REPLACEMENTS LibeayReplacements
#include "bound_function_rows.inc"
#undef NETLOOM_REPLACEMENTS
#undef NETLOOM_FUNCTION_TABLE
#undef NETLOOM_ENTRIES
#undef NETLOOM_INDEX

namespace OpenSslBinding {

const LibraryTable kLibeayTable = {
    "crypto",
    "libcrypto.so.3",
    reinterpret_cast<const void*>(&::SSLeay),
    "LibeayGetSymbols(staticData.g_module)",
    Libeay::kFunctions,
    Libeay::kFunctionCount,
    g_libeayEntries,
    Libeay::kExtraNames,
    Libeay::Extras::kExtraCount,
    g_libeayExtraEntries,
};

}  // namespace OpenSslBinding
