// The framework's file stream: an IIO over one POSIX file descriptor.
#pragma once

#include <atomic>
#include <cstdint>

#include "orx/iio.h"

namespace orx::detail {

// Every operation is the POSIX call of the same meaning on the descriptor (read, write,
// lseek64, fstat64, ftruncate64, fsync); a failing call gives the result its errno maps to. The
// stream counts as a live object of the module and closes its descriptor with its last reference.
class FileIO final : public IIO {
public:
    // A stream without a descriptor (-1) holding its creator's one reference. Throws
    // std::bad_alloc.
    static FileIO* Create();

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
