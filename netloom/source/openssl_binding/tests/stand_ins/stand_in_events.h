/* What the stand-in libraries report of their life and of the calls they get, through the
   recorder that the test program exports. */
#pragma once

#include <dlfcn.h>
#include <stdio.h>

static inline void stand_in_event(const char* event)
{
    void (*record)(const char*) =
        (void (*)(const char*))dlsym(RTLD_DEFAULT, "netloom_binding_test_event");
    if (record)
        record(event);
}

static inline void stand_in_unexpected(const char* name)
{
    char event[160];
    snprintf(event, sizeof event, "unexpected call of %s", name);
    stand_in_event(event);
}
