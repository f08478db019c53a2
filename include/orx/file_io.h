// The framework's file stream: an IIO over one POSIX file descriptor.
#pragma once

#include <atomic>
#include <cstdint>

#include "orx/basic_string.h"
#include "orx/iio.h"

namespace orx::detail {

// Every operation is the POSIX call of the same meaning on the descriptor (read, write,
// lseek64, fstat64, ftruncate64, fsync); a failing call gives the result its errno maps to. The
// stream counts as a live object of the module and closes its descriptor with its last reference.
class FileIO final : public IIO {
public:
    // Access bits of Open: read, write, or both for read-write; other bits are ignored.
    static constexpr std::uint32_t kAccessRead = 0x1;
    static constexpr std::uint32_t kAccessWrite = 0x2;
    // Dispositions of Open.
    static constexpr std::uint32_t kCreateAlways = 1;   // create or truncate
    static constexpr std::uint32_t kCreateNew = 2;      // fail when it exists
    static constexpr std::uint32_t kOpenAlways = 3;     // create when missing
    static constexpr std::uint32_t kOpenExisting = 4;   // fail when missing
    static constexpr std::uint32_t kTruncateExisting = 5;
    // Permissions of created files, before the process umask.
    static constexpr unsigned kCreatedFileMode = 0660;

    // A stream without a descriptor (-1) holding its creator's one reference. Throws
    // std::bad_alloc.
    static FileIO* Create();

    // Opens the file at the UTF-16 path into `descriptor` (closing any descriptor it held once
    // the new one is open). A disposition outside 1 to 5 gives eInvalidArg, a path that cannot
    // be converted to UTF-8 the conversion's code, a failing open its errno's code (a missing
    // file eFileNotFound). `reserved` is not used.
    static result_t Open(int& descriptor, const string_t& path, std::uint32_t access,
                         std::uint32_t disposition, std::uint32_t reserved);
    // The same for a path already in UTF-8.
    static result_t OpenUtf8(int& descriptor, const char* path, std::uint32_t access,
                             std::uint32_t disposition);

    FileIO(const FileIO&) = delete;
    FileIO& operator=(const FileIO&) = delete;

    std::uint32_t AddRef() override;
    std::uint32_t Release() override;
    // Answers 0 and IIO.
    result_t QueryInterface(iid_t iid, void** out) override;

    // Reads until `size` bytes are in or the file ends; an interrupted call is repeated.
    result_t Read(void* buffer, std::uint32_t size, std::uint32_t* read) override;
    // Writes all `size` bytes, repeating short and interrupted writes; on a failure *written
    // holds the bytes that did get written.
    result_t Write(const void* buffer, std::uint32_t size, std::uint32_t* written) override;
    result_t Seek(std::uint32_t origin, std::int64_t offset, std::int64_t* position) override;
    result_t GetPosition(std::int64_t* position) override;
    result_t GetSize(std::uint64_t* size) override;
    result_t SetSize(std::uint64_t size) override;
    result_t Flush() override;

    // The descriptor that the stream owns: the open step stores it here.
    int& descriptor() noexcept { return descriptor_; }

private:
    FileIO() noexcept;
    ~FileIO();

    std::atomic<std::uint32_t> refs_{1};
    int descriptor_ = -1;
};

}  // namespace orx::detail
