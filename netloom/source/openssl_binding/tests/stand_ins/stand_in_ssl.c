/* A stand-in libssl for the binding's tests: every name of the bound table (the rest come from
   stand_in_ssl_names.c, generated from data/libssl_names.txt), with an SSL_library_init that
   succeeds and an SSL_get0_alpn_selected that selects a protocol of its own and says so. Built
   also without SSL_get0_alpn_selected (STAND_IN_WITHOUT_ALPN_SELECTED), without SSL_new
   (STAND_IN_WITHOUT_SSL_NEW) and with an SSL_library_init that fails
   (STAND_IN_LIBRARY_INIT_FAILS). */
#include <stddef.h>

#include "stand_in_events.h"

__attribute__((constructor)) static void stand_in_ssl_loaded(void) { stand_in_event("libssl loaded"); }

__attribute__((destructor)) static void stand_in_ssl_unloaded(void)
{
    stand_in_event("libssl unloaded");
}

#ifdef STAND_IN_LIBRARY_INIT_FAILS
int SSL_library_init(void) { return 0; }
#else
int SSL_library_init(void) { return 1; }
#endif

#ifndef STAND_IN_WITHOUT_ALPN_SELECTED
static const unsigned char stand_in_protocol[] = "h2";

void SSL_get0_alpn_selected(const void* ssl, const unsigned char** data, unsigned int* length)
{
    (void)ssl;
    stand_in_event("SSL_get0_alpn_selected");
    *data = stand_in_protocol;
    *length = 2;
}
#endif

#ifndef STAND_IN_WITHOUT_SSL_NEW
void* SSL_new(void* context)
{
    (void)context;
    stand_in_unexpected("SSL_new");
    return NULL;
}
#endif
