/*
 * Passes allocation requests to the functions of a ZafAllocator record and notes each null result
 * in a fixed ring together with the address of the calling code. The string and zero-filling
 * helpers build on the same internal allocation step and add an entry of their own when it fails,
 * so one failed call can leave up to three. The default allocator is a process-wide atomic pointer
 * that falls back to a static record over the C heap when none is set. A block has to be freed
 * through the allocator that supplied it.
 */
#include "ZUtils/zaf_allocator.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <cwchar>

static_assert(sizeof(wchar_t) == 4, "wide strings of the engine library have 4-byte characters");
static_assert(sizeof(ZafAllocator) == 4 * sizeof(void*), "four pointer-wide words");
#if defined(__i386__)
static_assert(sizeof(ZafAllocator) == 16, "four 32-bit words on the 32-bit target");
static_assert(sizeof(zaf_allocation_failure) == 16, "four 32-bit words on the 32-bit target");
#endif

namespace {

// The unnamed first parameter is the record's user_data, which the C heap has no use for.
void* BuiltinMalloc(void*, std::size_t size)
{
    return std::malloc(size);
}

void* BuiltinRealloc(void*, void* block, std::size_t size)
{
    return std::realloc(block, size);
}

void BuiltinFree(void*, void* block)
{
    std::free(block);
}

const ZafAllocator kBuiltinAllocator = {BuiltinMalloc, BuiltinRealloc, BuiltinFree, nullptr};

std::atomic<const ZafAllocator*> builtin_pointer{nullptr};
// Null means that no default is chosen yet; the first query then fills in the builtin record.
std::atomic<const ZafAllocator*> default_pointer{nullptr};

// Writers take distinct slots through the atomic index; nothing reads the ring but diagnosis.
zaf_allocation_failure failure_ring[kZafAllocationFailureRingSize];
// Counts failures and is not folded itself, so readers can take differences; only the slot is
// reduced to the ring size.
std::atomic<std::uint32_t> failure_index{0};

void RecordFailure(std::size_t size, const void* pointer, const void* caller,
                   const ZafAllocator* allocator)
{
    // fetch_add returns the value before the increment, so two threads failing together get
    // different counts. With 1024 slots, count 1024 lands in slot 0 again and replaces the oldest
    // entry.
    const std::uint32_t slot = failure_index.fetch_add(1) % kZafAllocationFailureRingSize;
    failure_ring[slot] = {size, pointer, caller, allocator};
}

// The caller's address is passed in because it has to be taken in the public function; taken here,
// it could point back into this file.
void* Malloc(const ZafAllocator* allocator, std::size_t size, const void* caller)
{
    void* block = allocator->malloc_fn(allocator->user_data, size);
    if (!block)
        RecordFailure(size, nullptr, caller, allocator);
    return block;
}

char* StrDup(const ZafAllocator* allocator, const char* text, const void* caller)
{
    if (!text)
        text = "";
    // The terminator is counted and copied along: "abc" takes 4 bytes, and a null text, replaced
    // by "", takes 1.
    const std::size_t size = std::strlen(text) + 1;
    auto* copy = static_cast<char*>(Malloc(allocator, size, caller));
    if (!copy) {
        // Malloc has already noted the same size with a null pointer; this second entry adds which
        // text was being copied.
        RecordFailure(size, text, caller, allocator);
        return nullptr;
    }
    std::memcpy(copy, text, size);
    return copy;
}

}  // namespace

void* zaf_allocator_malloc(const ZafAllocator* allocator, std::size_t size)
{
    return Malloc(allocator, size, __builtin_return_address(0));
}

void* zaf_allocator_realloc(const ZafAllocator* allocator, void* block, std::size_t size)
{
    // The result goes into its own variable so the old address is still there to record. With
    // std::realloc behind it, a failed request for a nonzero size leaves the old block alive, and
    // the caller still owns it.
    void* grown = allocator->realloc_fn(allocator->user_data, block, size);
    if (!grown)
        RecordFailure(size, block, __builtin_return_address(0), allocator);
    return grown;
}

void zaf_allocator_free(const ZafAllocator* allocator, void* block)
{
    allocator->free_fn(allocator->user_data, block);
}

void* zaf_allocator_calloc(const ZafAllocator* allocator, std::size_t size)
{
    const void* caller = __builtin_return_address(0);
    void* block = Malloc(allocator, size, caller);
    if (!block) {
        RecordFailure(size, nullptr, caller, allocator);
        return nullptr;
    }
    // The record has no zeroing function, so the block is cleared here.
    std::memset(block, 0, size);
    return block;
}

char* zaf_allocator_strdup(const ZafAllocator* allocator, const char* text)
{
    return StrDup(allocator, text, __builtin_return_address(0));
}

char* zaf_allocator_strdup_opt(const ZafAllocator* allocator, const char* text)
{
    // Null is both the answer for no text and the sign of failure; only a failure moves the
    // failure index.
    if (!text)
        return nullptr;
    const void* caller = __builtin_return_address(0);
    char* copy = StrDup(allocator, text, caller);
    // Size 0 marks this level. A failed copy of "hello" leaves {6, null}, {6, text} and {0, text},
    // in that order.
    if (!copy)
        RecordFailure(0, text, caller, allocator);
    return copy;
}

wchar_t* zaf_allocator_wcsdup(const ZafAllocator* allocator, const wchar_t* text)
{
    if (!text)
        text = L"";
    const void* caller = __builtin_return_address(0);
    // Counted in bytes, as the allocator and memcpy expect: L"xy" takes (2 + 1) * 4 = 12.
    const std::size_t size = (std::wcslen(text) + 1) * sizeof(wchar_t);
    auto* copy = static_cast<wchar_t*>(Malloc(allocator, size, caller));
    if (!copy) {
        RecordFailure(size, text, caller, allocator);
        return nullptr;
    }
    std::memcpy(copy, text, size);
    return copy;
}

const ZafAllocator* get_builtin_allocator()
{
    builtin_pointer.store(&kBuiltinAllocator);
    return &kBuiltinAllocator;
}

void reset_builtin_allocator()
{
    builtin_pointer.store(nullptr);
}

const ZafAllocator* get_default_allocator()
{
    const ZafAllocator* current = default_pointer.load();
    if (current)
        return current;
    // current is null here and serves as the expected value of the exchange. If the exchange
    // fails, it receives the pointer the other thread stored, which cannot be null.
    const ZafAllocator* builtin = get_builtin_allocator();
    // Another thread's set_default_allocator in between wins.
    return default_pointer.compare_exchange_strong(current, builtin) ? builtin : current;
}

void set_default_allocator(const ZafAllocator* allocator)
{
    // Only the pointer is kept, so the record must live as long as it is the default. Null brings
    // the builtin record back at the next query.
    default_pointer.store(allocator);
}

const zaf_allocation_failure* zaf_allocation_failure_ring()
{
    return failure_ring;
}

std::uint32_t zaf_allocation_failure_index()
{
    // The next entry to be written, before folding; the newest one is at this value minus one.
    return failure_index.load();
}
