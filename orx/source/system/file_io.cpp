/*
 * Implements a reference-counted file stream over a POSIX descriptor, where -1 means that no file
 * is open. Reads, writes and seeks share the descriptor's single file position, and there is no
 * buffer in the object itself. Failed system calls are turned into result codes from errno. Each
 * live object also counts towards the module's object count, from constructor to destructor.
 */
#include "orx/file_io.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <limits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "orx/module_object_count.h"

namespace orx::detail {

namespace {

// Call this straight after the failing system call, since a further call may overwrite errno.
result_t LastError() { return ErrnoToResult(errno); }

// One call of read or write at most, so that a large count stays within what the system call
// takes in one go.
constexpr std::uint32_t kMaxChunk = 0x40000000;

}  // namespace

FileIO* FileIO::Create() { return new FileIO(); }

FileIO::FileIO() noexcept { IncrementModuleObjectCount(); }

FileIO::~FileIO()
{
    if (descriptor_ != -1)
        ::close(descriptor_);
    DecrementModuleObjectCount();
}

std::uint32_t FileIO::AddRef() { return refs_.fetch_add(1) + 1; }

std::uint32_t FileIO::Release()
{
    // fetch_sub returns the old value, hence the minus one. The count is kept in a local because
    // the members are gone after the delete.
    const std::uint32_t count = refs_.fetch_sub(1) - 1;
    if (count == 0)
        delete this;
    return count;
}

result_t FileIO::QueryInterface(iid_t iid, void** out)
{
    if (!out)
        return eInvalidArg;
    if (iid != IObject::interface_id && iid != IIO::interface_id) {
        *out = nullptr;
        return eNoInterface;
    }
    // The caller receives a reference of its own and has to release it.
    AddRef();
    *out = static_cast<IIO*>(this);
    return sOk;
}

// Loops until the buffer is full or the file ends. With 10 bytes left and a size of 16 it returns
// sOk and a count of 10, so the end of the file shows only in the count.
result_t FileIO::Read(void* buffer, std::uint32_t size, std::uint32_t* read)
{
    if (!read || (!buffer && size != 0))
        return eInvalidArg;
    auto* bytes = static_cast<char*>(buffer);
    std::uint32_t done = 0;
    while (done < size) {
        // A size of 0x90000000 takes at least three calls: two of 0x40000000 and one of
        // 0x10000000.
        const ssize_t got = ::read(descriptor_, bytes + done, std::min(size - done, kMaxChunk));
        if (got < 0) {
            // A signal arrived before anything was transferred; done is unchanged, so the same
            // piece is tried again.
            if (errno == EINTR)
                continue;
            *read = done;
            return LastError();
        }
        if (got == 0)
            break;
        done += static_cast<std::uint32_t>(got);
    }
    *read = done;
    return sOk;
}

result_t FileIO::Write(const void* buffer, std::uint32_t size, std::uint32_t* written)
{
    if (!written || (!buffer && size != 0))
        return eInvalidArg;
    const auto* bytes = static_cast<const char*>(buffer);
    std::uint32_t done = 0;
    while (done < size) {
        const ssize_t put = ::write(descriptor_, bytes + done, std::min(size - done, kMaxChunk));
        if (put < 0) {
            if (errno == EINTR)
                continue;
            *written = done;
            // The count set above covers the bytes written before the error, and the file position
            // has moved past them.
            return LastError();
        }
        if (put == 0) {
            // Nothing taken and no error: the device is full.
            *written = done;
            return eOutOfSpace;
        }
        done += static_cast<std::uint32_t>(put);
    }
    *written = done;
    return sOk;
}

result_t FileIO::Seek(std::uint32_t origin, std::int64_t offset, std::int64_t* position)
{
    int whence;
    switch (origin) {
    case kSeekFromStart: whence = SEEK_SET; break;
    case kSeekFromCurrent: whence = SEEK_CUR; break;
    case kSeekFromEnd: whence = SEEK_END; break;
    // An unknown origin is refused before the position can move.
    default: return eInvalidArg;
    }
    const off64_t moved = ::lseek64(descriptor_, offset, whence);
    if (moved < 0)
        return LastError();
    if (position)
        *position = moved;
    return sOk;
}

result_t FileIO::GetPosition(std::int64_t* position)
{
    if (!position)
        return eInvalidArg;
    // Seeking by zero from the current place reports the position without changing it.
    const off64_t current = ::lseek64(descriptor_, 0, SEEK_CUR);
    if (current < 0)
        return LastError();
    *position = current;
    return sOk;
}

result_t FileIO::GetSize(std::uint64_t* size)
{
    if (!size)
        return eInvalidArg;
    struct stat64 status;
    if (::fstat64(descriptor_, &status) != 0)
        return LastError();
    *size = static_cast<std::uint64_t>(status.st_size);
    return sOk;
}

result_t FileIO::SetSize(std::uint64_t size)
{
    // A larger value would turn negative in the cast to the signed off64_t.
    if (size > static_cast<std::uint64_t>(std::numeric_limits<off64_t>::max()))
        return eInvalidArg;
    // Growing the file adds zero bytes, and the file position stays where it was in either case.
    if (::ftruncate64(descriptor_, static_cast<off64_t>(size)) != 0)
        return LastError();
    return sOk;
}

result_t FileIO::Flush()
{
    // Written data may still sit in the system's cache; fsync waits until it has been passed to
    // the device.
    if (::fsync(descriptor_) != 0)
        return LastError();
    return sOk;
}

}  // namespace orx::detail
