/* A stand-in libcrypto for the binding's tests: every name of the bound table (the rest come
   from stand_in_crypto_names.c, generated from data/libcrypto_names.txt), with a version number
   of the 1.0.2 series, a memory BIO that keeps what is printed to it, and the three
   fixed-argument twins of the variadic functions, which report the formats and texts they get.
   Built also without SSLeay (STAND_IN_WITHOUT_SSLEAY). */
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>

#include "stand_in_events.h"

struct stand_in_bio {
    char text[256];
    int length;
};

static const int stand_in_memory_method = 0;

__attribute__((constructor)) static void stand_in_crypto_loaded(void)
{
    stand_in_event("libcrypto loaded");
}

__attribute__((destructor)) static void stand_in_crypto_unloaded(void)
{
    stand_in_event("libcrypto unloaded");
}

#ifndef STAND_IN_WITHOUT_SSLEAY
unsigned long SSLeay(void) { return 0x1000214FUL; }
#endif

const void* BIO_s_mem(void) { return &stand_in_memory_method; }

void* BIO_new(const void* method)
{
    return method == &stand_in_memory_method ? calloc(1, sizeof(struct stand_in_bio)) : NULL;
}

int BIO_free(void* bio)
{
    free(bio);
    return 1;
}

int BIO_read(void* bio, void* data, int size)
{
    struct stand_in_bio* memory = bio;
    const int count = size < memory->length ? size : memory->length;
    memcpy(data, memory->text, (size_t)count);
    memmove(memory->text, memory->text + count, (size_t)(memory->length - count));
    memory->length -= count;
    return count;
}

static void stand_in_format_event(const char* function, const char* format)
{
    char event[160];
    snprintf(event, sizeof event, "%s %s", function, format);
    stand_in_event(event);
}

int BIO_vprintf(void* bio, const char* format, va_list arguments)
{
    struct stand_in_bio* memory = bio;
    stand_in_format_event("BIO_vprintf", format);
    const int room = (int)sizeof memory->text - memory->length;
    const int written = vsnprintf(memory->text + memory->length, (size_t)room, format, arguments);
    if (written < 0 || written >= room)
        return -1;
    memory->length += written;
    return written;
}

int BIO_vsnprintf(char* buffer, size_t size, const char* format, va_list arguments)
{
    stand_in_format_event("BIO_vsnprintf", format);
    return vsnprintf(buffer, size, format, arguments);
}

void ERR_add_error_vdata(int count, va_list arguments)
{
    char event[160];
    int used = snprintf(event, sizeof event, "ERR_add_error_vdata %d", count);
    for (int i = 0; i < count && used < (int)sizeof event; ++i)
        used += snprintf(event + used, sizeof event - (size_t)used, "%s%s", i ? "," : " ",
                         va_arg(arguments, const char*));
    stand_in_event(event);
}
