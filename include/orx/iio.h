// A byte stream: positions and sizes are 64-bit, the byte counts of one call 32-bit.
#pragma once

#include <cstdint>

#include "orx/iobject.h"

namespace orx {

// Origins of IIO::Seek.
enum SeekOrigin : std::uint32_t {
    kSeekFromStart = 0,
    kSeekFromCurrent = 1,
    kSeekFromEnd = 2,
};

// A failing system call gives the result code its errno maps to.
class IIO : public IObject {
public:
    static constexpr iid_t interface_id = 0x0000000A;

    // Reads up to `size` bytes at the position; *read = bytes read (0 at the end).
    virtual result_t Read(void* buffer, std::uint32_t size, std::uint32_t* read) = 0;
    // Writes at the position; *written = bytes written.
    virtual result_t Write(const void* buffer, std::uint32_t size, std::uint32_t* written) = 0;
    // Origin 0 from the start, 1 from the position, 2 from the end; any other eInvalidArg. The
    // new position goes to *position when it is not null.
    virtual result_t Seek(std::uint32_t origin, std::int64_t offset, std::int64_t* position) = 0;
    virtual result_t GetPosition(std::int64_t* position) = 0;
    virtual result_t GetSize(std::uint64_t* size) = 0;
    // Truncates or extends to `size` bytes.
    virtual result_t SetSize(std::uint64_t size) = 0;
    // Pushes written data to the device.
    virtual result_t Flush() = 0;

protected:
    ~IIO() = default;
};

}  // namespace orx
