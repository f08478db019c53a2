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

#define NETLOOM_FUNCTION_TABLE "libssl_functions.def"
#include "bound_function_declarations.inc"
#undef NETLOOM_FUNCTION_TABLE

// The client method of SSL 2.0, which the binding never looks up: always null.
extern "C" const SSL_METHOD* SSLv2_client_method();
