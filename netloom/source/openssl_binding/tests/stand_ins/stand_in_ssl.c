/* A stand-in libssl for the tests of the order in which bound libraries are closed. */
#include "stand_in_events.h"

__attribute__((constructor)) static void stand_in_ssl_loaded(void) { stand_in_event("libssl loaded"); }

__attribute__((destructor)) static void stand_in_ssl_unloaded(void)
{
    stand_in_event("libssl unloaded");
}

int SSL_library_init(void) { return 1; }
