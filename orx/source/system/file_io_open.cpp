// The open step of the file stream, shared by the XML storage's file targets and the trace files.
#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

#include "orx/file_io.h"
#include "orx/text_conversion.h"

namespace orx::detail {

namespace {

// The open modes are distinct values and not bits to combine, so one is picked. With neither bit
// set the file is opened for reading.
int AccessFlags(std::uint32_t access)
{
    const bool read = (access & FileIO::kAccessRead) != 0;
    const bool write = (access & FileIO::kAccessWrite) != 0;
    if (read && write)
        return O_RDWR;
    return write ? O_WRONLY : O_RDONLY;
}

// False for a disposition outside the five known ones.
bool DispositionFlags(std::uint32_t disposition, int* flags)
{
    switch (disposition) {
    case FileIO::kCreateAlways: *flags = O_CREAT | O_TRUNC; return true;
    // O_EXCL makes the open fail if the path already exists.
    case FileIO::kCreateNew: *flags = O_CREAT | O_EXCL; return true;
    case FileIO::kOpenAlways: *flags = O_CREAT; return true;
    case FileIO::kOpenExisting: *flags = 0; return true;
    // Without O_CREAT a missing file is an error here, unlike with kCreateAlways.
    case FileIO::kTruncateExisting: *flags = O_TRUNC; return true;
    default: return false;
    }
}

}  // namespace

// The descriptor passed in is either -1 or an open one that this call may close and replace.
result_t FileIO::OpenUtf8(int& descriptor, const char* path, std::uint32_t access,
                          std::uint32_t disposition)
{
    int creation = 0;
    if (!path || !DispositionFlags(disposition, &creation))
        return eInvalidArg;
    int opened;
    do {
        // O_CLOEXEC keeps the descriptor from leaking into programs started through exec. The mode
        // matters only when a file is created.
        opened = ::open(path, AccessFlags(access) | creation | O_CLOEXEC, kCreatedFileMode);
    } while (opened < 0 && errno == EINTR);
    if (opened < 0)
        return ErrnoToResult(errno);
    // The old file is closed only after the new one has opened, so a failed open leaves the
    // caller's descriptor usable.
    if (descriptor != -1)
        ::close(descriptor);
    descriptor = opened;
    return sOk;
}

result_t FileIO::Open(int& descriptor, const string_t& path, std::uint32_t access,
                      std::uint32_t disposition, std::uint32_t /*reserved*/)
{
    string8_t utf8;
    const result_t converted = text::Utf16ToUtf8(path.data(), path.data() + path.size(), utf8, 0);
    if (Failed(converted))
        return converted;
    return OpenUtf8(descriptor, utf8.c_str(), access, disposition);
}

}  // namespace orx::detail
