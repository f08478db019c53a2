// The section-file reader over arbitrary bytes: connected in place (sections pointing into the
// block) and as copies, every section loaded and read to its last byte, then the copy written
// back and read again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "fstorage/fstorage.h"

namespace {

// Touches every byte a section hands out, so that a pointer outside the block shows; returns the
// sections' ids and bytes.
std::vector<std::pair<std::uint32_t, std::string>> ReadAll(fstorage_storage* storage)
{
    std::vector<std::pair<std::uint32_t, std::string>> sections;
    for (fstorage_section* section = fstorage_first_section(storage); section;
         section = fstorage_next_section(section)) {
        const std::uint8_t* data = fstorage_section_data(section);
        if (!data)
            std::abort();
        sections.emplace_back(section->id, std::string(reinterpret_cast<const char*>(data), section->size));
    }
    return sections;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // An exact-size heap block, so that reading past it is caught.
    std::vector<std::uint8_t> block(data, data + size);
    const auto length = static_cast<std::uint32_t>(block.size());

    // A connection accepted in place must serve every section; a clone serves the same.
    fstorage_storage* shared = fstorage_create(nullptr);
    if (fstorage_connect_memory_shared(shared, block.data(), length, nullptr) == FSTORAGE_OK) {
        fstorage_storage* clone = fstorage_clone(shared);
        if (ReadAll(shared) != ReadAll(clone))
            std::abort();
        fstorage_release(clone);
    }
    fstorage_release(shared);

    // Copied, written into a second block and read back, the sections stay what they were.
    fstorage_storage* copied = fstorage_create(nullptr);
    if (fstorage_connect_memory(copied, block.data(), length, 0, 0644, FSTORAGE_MODE_READ_WRITE, nullptr) ==
        FSTORAGE_OK) {
        const auto sections = ReadAll(copied);
        std::vector<std::uint8_t> target(size + 4096, 0);
        MemBuffer save_file(get_default_allocator(), target.data(), static_cast<std::int32_t>(target.size()));
        copied->save_file = &save_file;
        if (fstorage_append(copied) == FSTORAGE_OK) {
            fstorage_storage* rewritten = fstorage_create(nullptr);
            if (fstorage_connect_memory_shared(rewritten, target.data(), static_cast<std::uint32_t>(target.size()),
                                               nullptr) != FSTORAGE_OK ||
                ReadAll(rewritten) != sections)
                std::abort();
            fstorage_release(rewritten);
        }
        copied->save_file = nullptr;
    }
    fstorage_release(copied);
    return 0;
}
