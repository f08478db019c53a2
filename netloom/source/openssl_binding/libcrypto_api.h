// libcrypto as the module's code sees it: the installed OpenSSL headers, at the compatibility
// level that keeps the 1.0.2 names declared, and declarations of the names that the headers
// only map onto their 3.0 successors or no longer have. Every one of these names is a
// forwarding function of the binding (libcrypto_functions.def). Include it before any OpenSSL
// header.
#pragma once

#ifdef OPENSSL_CONFIGURATION_H
#error "libcrypto_api.h must come before the OpenSSL headers"
#endif
#define OPENSSL_API_COMPAT 0x10002000L
// The older functions are the ones bound; their use is intended.
#define OPENSSL_SUPPRESS_DEPRECATED

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/buffer.h>
#include <openssl/comp.h>
#include <openssl/conf.h>
#include <openssl/crypto.h>
#include <openssl/des.h>
#include <openssl/dh.h>
#include <openssl/dsa.h>
#include <openssl/ec.h>
#include <openssl/ecdh.h>
#include <openssl/ecdsa.h>
#include <openssl/engine.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/lhash.h>
#include <openssl/md4.h>
#include <openssl/md5.h>
#include <openssl/objects.h>
#include <openssl/ocsp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/pkcs7.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/sha.h>
#include <openssl/srp.h>
#include <openssl/stack.h>
#include <openssl/ui.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <cstdarg>
#include <cstddef>

// The headers turn these older names into calls of their successors; here they are the
// module's own functions.
#undef SSLeay
#undef CRYPTO_cleanup_all_ex_data
#undef ERR_free_strings
#undef OPENSSL_add_all_algorithms_noconf
#undef EVP_cleanup
#undef sk_num
#undef sk_value
#undef ENGINE_cleanup
#undef BUF_strdup
#undef BUF_strndup
#undef BUF_memdup
#undef OpenSSLDie
#undef ERR_put_error
#undef EVP_MD_type
#undef EVP_MD_size
#undef EVP_CIPHER_block_size
#undef EVP_CIPHER_key_length
#undef EVP_CIPHER_iv_length
#undef EVP_CIPHER_flags
#undef EVP_CIPHER_CTX_block_size
#undef EVP_CIPHER_CTX_key_length
#undef EVP_CIPHER_CTX_iv_length
#undef EVP_CIPHER_CTX_flags
#undef EVP_MD_CTX_init
#undef EVP_MD_CTX_create
#undef EVP_MD_CTX_destroy
#undef EVP_CIPHER_CTX_init
#undef EVP_CIPHER_CTX_cleanup
#undef EVP_PKEY_id
#undef EVP_PKEY_bits
#undef EVP_PKEY_size
#undef lh_new
#undef lh_free
#undef lh_insert
#undef lh_delete
#undef lh_retrieve
#undef lh_doall_arg
#undef lh_num_items
#undef sk_set
#undef sk_new
#undef sk_new_null
#undef sk_free
#undef sk_pop_free
#undef sk_delete
#undef sk_find
#undef sk_push
#undef sk_shift
#undef sk_pop
#undef sk_zero
#undef sk_set_cmp_func
#undef sk_dup
#undef sk_sort
#undef X509_STORE_CTX_get_ex_new_index
#undef ERR_load_crypto_strings

// Parameter types that the table needs a single name for.
using UiOpenerFunction = int (*)(UI*);
using UiStringFunction = int (*)(UI*, UI_STRING*);
using ConfListCallback = int (*)(const char*, int, void*);
using CompareFunction = int (*)(const void*, const void*);
using KeyGenerationCallback = void (*)(int, int, void*);
using GenericFunction = void (*)();
using EcdhKdfFunction = void* (*)(const void*, size_t, void*, size_t*);
// Types of the 1.0.2 series that 3.0 no longer declares; only pointers to them are passed.
struct Asn1ConstContext;
struct PriorityItem;
struct PriorityQueue;
struct DirectoryContext;

#define NETLOOM_FUNCTION_TABLE "libcrypto_functions.def"
#include "bound_function_declarations.inc"
#undef NETLOOM_FUNCTION_TABLE

// Bound by name, but declared in no public header.
extern "C" const char* OPENSSL_DIR_read(DirectoryContext** context, const char* directory);
extern "C" int OPENSSL_DIR_end(DirectoryContext** context);
