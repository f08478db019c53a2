// The section-file reader over arbitrary bytes: connected in place (sections pointing into the
// block) and as copies, every section loaded and read to its last byte, then the copy written
// back and read again.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fstorage/fstorage.h"

namespace {

// Touches every byte a section hands out, so that a pointer outside the block shows.
std::uint32_t ReadAll(fstorage_storage* storage)
{
    std::uint32_t sum = 0;
    for (fstorage_section* section = fstorage_first_section(storage); section;
         section = fstorage_next_section(section)) {
        const std::uint8_t* data = fstorage_section_data(section);
        if (!data)
            continue;
        for (std::uint32_t i = 0; i < section->size; ++i)
            sum += data[i];
    }
    return sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // An exact-size heap block, so that reading past it is caught.
    std::vector<std::uint8_t> block(data, data + size);
    volatile std::uint32_t sink = 0;

    fstorage_storage* shared = fstorage_create(nullptr);
    if (fstorage_connect_memory_shared(shared, block.data(), static_cast<std::uint32_t>(block.size()),
                                       nullptr) == FSTORAGE_OK) {
        fstorage_storage* clone = fstorage_clone(shared);
        sink = sink + ReadAll(shared) + ReadAll(clone);
        fstorage_release(clone);
    }
    fstorage_release(shared);

    fstorage_storage* copied = fstorage_create(nullptr);
    std::vector<std::uint8_t> target(size + 4096, 0);
    if (fstorage_connect_memory(copied, block.data(), static_cast<std::uint32_t>(block.size()), 0, 0644,
                                FSTORAGE_MODE_READ_WRITE, nullptr) == FSTORAGE_OK) {
        sink = sink + ReadAll(copied);
        // The same file written into a second block must read back.
        fstorage_storage* rewritten = fstorage_create(nullptr);
        MemBuffer save_file(get_default_allocator(), target.data(), static_cast<std::int32_t>(target.size()));
        copied->save_file = &save_file;
        if (fstorage_append(copied) == FSTORAGE_OK &&
            fstorage_connect_memory_shared(rewritten, target.data(), static_cast<std::uint32_t>(target.size()),
                                           nullptr) == FSTORAGE_OK)
            sink = sink + ReadAll(rewritten);
        copied->save_file = nullptr;
        fstorage_release(rewritten);
    }
    fstorage_release(copied);
    return 0;
}
