/*
 * Creates uniquely named temporary files and copies files block by block over POSIX descriptors.
 * The heuristic engine uses the two in sequence: CreateTempFile reserves a name, then CopyFile
 * overwrites that empty file with the module. Failures come back as result codes, with errno
 * mapped where a system call failed.
 */
#include "zafsdk/source/antiphishing/module_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "oem/helpers/qd_sdk/to_string.h"
#include "orx/exception_mapping.h"
#include "zafsdk/source/common/file_descriptor.h"

namespace zafsdk {
namespace {

// All of `size` bytes; 0, the mapped errno, or eUnexpected when the system writes nothing.
orx::result_t WriteAll(int fd, const char* data, std::size_t size)
{
    // A write may take only part of the data: if 4 of 10 bytes are written, the next round starts
    // at byte 4 with 6 left. An interrupted write is simply repeated.
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            return orx::ErrnoToResult(errno);
        if (written == 0)
            return orx::eUnexpected;
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return orx::sOk;
}

}  // namespace

// On input directory names the folder, and on success it holds the full path of the new file; on
// failure it is unchanged. An empty folder falls back to TMP, then TEMP, then /tmp.
orx::result_t CreateTempFile(const orx::string_t& prefix, orx::string_t& directory)
{
    return orx::CallGuarded([&]() -> orx::result_t {
        std::string folder = qd_sdk::ToUtf8String(directory);
        if (folder.empty()) {
            const char* from_environment = std::getenv("TMP");
            if (!from_environment)
                from_environment = std::getenv("TEMP");
            folder = from_environment ? from_environment : "/tmp";
        }
        std::string path = qd_sdk::JoinUtf8Path(folder, qd_sdk::ToUtf8String(prefix) + "XXXXXX");
        // mkostemp replaces the six X characters in place, so it needs a writable, zero-terminated
        // buffer.
        std::vector<char> name(path.begin(), path.end());
        name.push_back('\0');
        FileDescriptor file(::mkostemp(name.data(), O_CLOEXEC));
        if (file.get() < 0)
            return orx::ErrnoToResult(errno);
        // Only the descriptor is closed; the empty file stays and keeps the name taken. Removing
        // it is up to the caller.
        if (!file.Close())
            return orx::ErrnoToResult(errno);
        directory = qd_sdk::FromUtf8(name.data());
        return orx::sOk;
    });
}

orx::result_t CopyFile(const orx::string_t& source, const orx::string_t& destination,
                       bool fail_if_exists)
{
    return orx::CallGuarded([&]() -> orx::result_t {
        const std::string from = qd_sdk::ToUtf8String(source);
        const std::string to = qd_sdk::ToUtf8String(destination);
        FileDescriptor in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
        struct stat status {};
        if (in.get() < 0 || ::fstat(in.get(), &status) != 0)
            return orx::ErrnoToResult(errno);
        const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (fail_if_exists ? O_EXCL : O_TRUNC);
        // The set-user-ID and set-group-ID bits are not carried over. The mode counts only when
        // open creates the file; an existing destination keeps its own.
        const mode_t mode = status.st_mode & 07777 & ~static_cast<mode_t>(S_ISUID | S_ISGID);
        FileDescriptor out(::open(to.c_str(), flags, mode));
        if (out.get() < 0)
            return orx::ErrnoToResult(errno);
        // Until the end of the file: a read may return less than asked for before it.
        std::vector<char> block(kCopyBlockSize);
        std::uint64_t copied = 0;
        for (;;) {
            const ssize_t read = ::read(in.get(), block.data(), block.size());
            if (read < 0 && errno == EINTR)
                continue;
            if (read < 0)
                return orx::ErrnoToResult(errno);
            if (read == 0)
                break;
            const orx::result_t written =
                WriteAll(out.get(), block.data(), static_cast<std::size_t>(read));
            if (orx::Failed(written))
                return written;
            copied += static_cast<std::uint64_t>(read);
        }
        // The size was taken before copying, so a source that grew or shrank meanwhile is reported
        // as an error.
        if (copied != static_cast<std::uint64_t>(status.st_size))
            return orx::eMediaError;
        // Closed explicitly because close can still report a write error, which the destructor
        // could not return.
        if (!out.Close())
            return orx::ErrnoToResult(errno);
        return orx::sOk;
    });
}

}  // namespace zafsdk
