/*
 * Reads single sections out of section files and writes new files of two sections, through the
 * fstorage C library. Each public function creates its own storage, connects it to a memory buffer
 * or a path, and hands it to a helper that works on one section. The steps are chained with &&, so
 * the first failure skips the rest and returns false, and the storage is released on every path.
 */
#include "section_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <memory>

#include "fstorage/fstorage.h"

namespace zaf_standin {

namespace {

struct StorageRelease {
    void operator()(fstorage_storage* storage) const { fstorage_release(storage); }
};
using Storage = std::unique_ptr<fstorage_storage, StorageRelease>;

bool CopySection(fstorage_storage* storage, std::uint32_t id, std::string& section)
{
    // On either failure `section` keeps its old contents.
    fstorage_section* found = fstorage_find_section(storage, id);
    if (!found || fstorage_section_load(found) != FSTORAGE_OK)
        return false;
    const std::uint8_t* data = fstorage_section_data(found);
    // The bytes are copied because the storage they belong to is released when the caller returns.
    // Null data gives an empty section, which still counts as success.
    section.assign(reinterpret_cast<const char*>(data), data ? fstorage_section_size(found) : 0);
    return true;
}

bool AddSection(fstorage_storage* storage, std::uint32_t id, const std::string& bytes)
{
    fstorage_section* section = fstorage_get_section(storage, id);
    return section && fstorage_section_write(section, bytes.data(),
                                             static_cast<std::uint32_t>(bytes.size())) == 0;
}

}  // namespace

bool ReadSection(std::string& file, std::uint32_t id, std::string& section)
{
    Storage storage(fstorage_create(nullptr));
    return storage &&
           fstorage_connect_memory_shared(storage.get(), file.data(),
                                          static_cast<std::uint32_t>(file.size()),
                                          nullptr) == FSTORAGE_OK &&
           CopySection(storage.get(), id, section);
}

bool ReadSectionOfFile(const std::string& path, std::uint32_t id, std::string& section)
{
    Storage storage(fstorage_create(nullptr));
    return storage &&
           fstorage_connect(storage.get(), path.c_str(), 0, 0644, FSTORAGE_MODE_READ, nullptr) ==
               FSTORAGE_OK &&
           CopySection(storage.get(), id, section);
}

bool WriteSectionFile(const std::string& path, std::uint32_t first_id, const std::string& first,
                      std::uint32_t second_id, const std::string& second)
{
    // The storage starts from an empty file; its save renames the written file into place.
    const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    // From here on the previous contents of `path` are gone, even if a later step fails.
    if (descriptor < 0)
        return false;
    ::close(descriptor);
    Storage storage(fstorage_create(nullptr));
    // The result of the close decides success too, so it is called explicitly; the deleter would
    // discard it.
    return storage &&
           fstorage_connect(storage.get(), path.c_str(), O_RDWR, 0644, FSTORAGE_MODE_READ_WRITE,
                            nullptr) == FSTORAGE_OK &&
           AddSection(storage.get(), first_id, first) &&
           AddSection(storage.get(), second_id, second) && fstorage_close(storage.get()) == 0;
}

}  // namespace zaf_standin
