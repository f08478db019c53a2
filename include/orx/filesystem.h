// File-system helpers over UTF-16 paths, shared by the SDK and the services module. A path is
// converted to UTF-8 for the system call; failures come back as framework result codes (the
// errno table), never as exceptions, and no handle stays open after a failure.
//
// An empty path names no file: the status, creation and removal calls fail with ePlatformError
// without a system call. A path holding a zero unit would reach the system cut short, naming
// another file; it is refused with eInvalidArg.
#pragma once

#include <dirent.h>
#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "orx/basic_string.h"
#include "orx/result_codes.h"

namespace orx::filesystem {

// Status without following a final symbolic link.
result_t LStat(const string_t& path, struct stat* status);
// Status following links.
result_t Stat(const string_t& path, struct stat* status);
// What a scan of a folder reads of each entry; the times are UTC time stamps of whole seconds.
struct FileInfo {
    std::uint64_t Size;
    std::int64_t ChangeTime;
    std::int64_t ModificationTime;
    std::int64_t AccessTime;
    // File type and permission bits as the system reports them.
    std::uint32_t Mode;
};

// LStat of the path as a FileInfo; eInvalidArg for a time before 1601.
result_t GetFileInfo(const string_t& path, FileInfo* info);

// One directory, mode 0777 less the process umask.
result_t MakeDirectory(const string_t& path);
// The directory and its missing parents: 0 or a positive value on success. An existing
// directory, or a link to one, gives 0 without a change; anything else already at the path gives
// eInvalidPathName.
result_t CreateDirectories(const string_t& path);
result_t RemoveFile(const string_t& path);

// The position just after the last '/' of [begin, end), or begin when there is none.
const char16_t* FindLastPathSeparator(const char16_t* begin, const char16_t* end);
const char* FindLastSlash(const char* begin, const char* end);

// A directory listing. Open reads the first entry; the caller reads the next ones from stream()
// with readdir and names each as path() followed by the entry's name.
class DirectoryIterator {
public:
    DirectoryIterator() = default;
    DirectoryIterator(const DirectoryIterator&) = delete;
    DirectoryIterator& operator=(const DirectoryIterator&) = delete;
    ~DirectoryIterator();

    // Opens `path` (empty: the current directory "."), closing a listing opened before. 0 with
    // the first entry read and path() ending in '/'; eNotFound when the listing has no entry
    // at all; else the mapped errno, with the iterator closed.
    result_t Open(const string_t& path);

    DIR* stream() const { return stream_; }
    // The entry read last.
    dirent* entry() const { return entry_; }
    // The directory in UTF-8.
    const string8_t& path() const { return path_; }

private:
    void Close() noexcept;

    DIR* stream_ = nullptr;
    dirent* entry_ = nullptr;
    string8_t path_;
};

// The directory of the running program (from /proc/self/exe), without a trailing '/' unless it
// is the root.
result_t GetExecutableDirectory(std::string& out);
// The directory part of the program's link text, as GetExecutableDirectory takes it: a text that
// fills the whole read buffer (it may be cut) gives eUnspecifiedError.
result_t ExecutableDirectoryFromLink(std::string_view link, std::string& out);

// A path beginning with '/' as it is; any other joined to the program's directory (or left
// relative when that cannot be found) and freed of ".", ".." and repeated '/'.
std::string MakeAbsoluteToExecutable(const std::string& path);
// The same with the directory given.
std::string MakeAbsoluteToDirectory(const std::string& directory, const std::string& path);

}  // namespace orx::filesystem

namespace orx {

// The process's current directory, decoded from UTF-8: eInvalidArg for a name that is not
// UTF-8, the mapped errno when it cannot be read (a removed directory eFileNotFound, a path that
// does not fit in 4096 bytes ePlatformError).
result_t GetCurrentDirectory(string_t& out);

}  // namespace orx
