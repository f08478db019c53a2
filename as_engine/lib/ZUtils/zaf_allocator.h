// The engine library's allocator record and the plain allocation functions over it. Every buffer
// of the engine library's C-style code goes through a `ZafAllocator`; a failing allocation leaves
// an entry in a process-wide ring kept for diagnosis.
#pragma once

#include <cstddef>
#include <cstdint>

// Four pointer-wide words; plugins receive it in the engine callback table, so order and widths
// are fixed.
struct ZafAllocator {
    void* (*malloc_fn)(void* user_data, std::size_t size);
    void* (*realloc_fn)(void* user_data, void* block, std::size_t size);
    void (*free_fn)(void* user_data, void* block);
    void* user_data;
};

// One entry of the allocation-failure ring.
struct zaf_allocation_failure {
    std::size_t size;            // bytes asked for (string copies: characters with terminator)
    const void* pointer;         // the old block of a reallocation, the source of a string copy
    const void* caller;          // return address of the failing operation's caller
    const ZafAllocator* allocator;
};

constexpr std::size_t kZafAllocationFailureRingSize = 1024;

void* zaf_allocator_malloc(const ZafAllocator* allocator, std::size_t size);
void* zaf_allocator_realloc(const ZafAllocator* allocator, void* block, std::size_t size);
void zaf_allocator_free(const ZafAllocator* allocator, void* block);
void* zaf_allocator_calloc(const ZafAllocator* allocator, std::size_t size);
// A null text is copied as the empty string.
char* zaf_allocator_strdup(const ZafAllocator* allocator, const char* text);
// A null text gives null (and no failure entry).
char* zaf_allocator_strdup_opt(const ZafAllocator* allocator, const char* text);
// Copies a string of 4-byte wide characters; a null text is copied as the empty string.
wchar_t* zaf_allocator_wcsdup(const ZafAllocator* allocator, const wchar_t* text);

// The constant record over the C library's malloc, realloc and free.
const ZafAllocator* get_builtin_allocator();
void reset_builtin_allocator();
// The record last given to set_default_allocator, else the built-in one (which then becomes it).
const ZafAllocator* get_default_allocator();
void set_default_allocator(const ZafAllocator* allocator);

// Diagnosis: the ring (kZafAllocationFailureRingSize entries) and the index of the next entry to
// be written (it counts every failure; the slot is the index modulo the ring size).
const zaf_allocation_failure* zaf_allocation_failure_ring();
std::uint32_t zaf_allocation_failure_index();
