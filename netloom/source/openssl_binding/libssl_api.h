// libssl as the module's code sees it: libcrypto's view (libcrypto_api.h), the installed libssl
// header, and declarations of the names that the header only maps onto their 3.0 successors or
// no longer has. Every one of these names is a forwarding function of the binding
// (libssl_functions.def). Include it before any OpenSSL header.
#pragma once

#include "libcrypto_api.h"

#include <openssl/ssl.h>

// The header turns these older names into calls of their successors; here they are the module's
// own functions.
#undef SSL_load_error_strings
#undef SSL_library_init
#undef SSLv23_client_method
#undef SSLv23_server_method
#undef SSL_get_peer_certificate
#undef SSL_CTX_get_ex_new_index

#define NETLOOM_BOUND(result, name, ...)
#define NETLOOM_BOUND0(result, name)
#define NETLOOM_RENAMED(result, name, newer, ...) extern "C" result name(__VA_ARGS__);
#define NETLOOM_RENAMED0(result, name, newer) extern "C" result name();
#define NETLOOM_REPLACED(result, name, needs, ...) extern "C" result name(__VA_ARGS__);
#define NETLOOM_REPLACED0(result, name, needs) extern "C" result name();
#define NETLOOM_VARIADIC(...)
#define NETLOOM_EXTRA(name)
#include "libssl_functions.def"
#include "bound_function_undef.inc"

// The client method of SSL 2.0, which the binding never looks up: always null.
extern "C" const SSL_METHOD* SSLv2_client_method();
