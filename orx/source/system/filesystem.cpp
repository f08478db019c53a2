/*
 * Offers file system calls that take UTF-16 paths and report failures as result codes. Calls on a
 * single path share one helper that checks the path, converts it to UTF-8 and maps errno; the
 * directory iterator converts its path itself, because it keeps it beside the open stream.
 * Recursive directory creation is built on these calls. The remaining functions find the
 * executable's directory and the current one, and make relative paths absolute by working on the
 * text alone, without asking whether the parts exist or are links.
 */
#include "orx/filesystem.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "orx/datetime.h"
#include "orx/exception_mapping.h"
#include "orx/text_conversion.h"

namespace orx::filesystem {
namespace {

// The buffer that /proc/self/exe and the current directory are read into.
constexpr std::size_t kPathBufferSize = 4096;

// A zero inside the path would end the C string early, so the system call would act on a shorter
// path than the caller named.
bool HoldsZeroUnit(const string_t& path)
{
    return path.view().find(u'\0') != std::u16string_view::npos;
}

// The UTF-8 form of a path for a system call.
result_t SystemPath(const string_t& path, string8_t& out)
{
    if (path.empty())
        return ePlatformError;
    if (HoldsZeroUnit(path))
        return eInvalidArg;
    return text::Utf16ToUtf8(path.data(), path.data() + path.size(), out, 0);
}

// Runs `call` on the UTF-8 path; a call that returns -1 gives its errno mapped.
template <class Call>
result_t OnSystemPath(const string_t& path, Call call)
{
    string8_t utf8;
    const result_t converted = SystemPath(path, utf8);
    if (Failed(converted))
        return converted;
    // errno is read right after the call, before the converted path is destroyed or anything else
    // can change it.
    if (call(utf8.c_str()) != 0)
        return ErrnoToResult(errno);
    return sOk;
}

bool IsDirectory(const struct stat& status) { return S_ISDIR(status.st_mode); }

// The parent of a path whose last '/' ends before `after`: the part before that '/', or "/"
// when the '/' is the first character.
std::uint32_t ParentLength(const char16_t* begin, const char16_t* after)
{
    // `after` points just past a '/', so it must not equal `begin`. For "/a/b" it stands at 3,
    // which gives length 2, "/a"; for "/a" the part before the '/' is empty and the length becomes
    // 1.
    const auto before_slash = static_cast<std::uint32_t>(after - 1 - begin);
    return before_slash == 0 ? 1 : before_slash;
}

// Drops empty and "." segments and lets each ".." remove the nearest segment before it; the
// ".." that find nothing to remove stay in front. A leading '/' stays, a trailing one goes.
std::string CollapseDotSegments(const std::string& text)
{
    std::vector<std::string_view> segments;
    const std::string_view all(text);
    // The bound includes the size itself, so the empty segment behind a closing '/' is visited
    // too. The step to `end + 1` after the last segment then ends the loop.
    for (std::size_t start = 0; start <= all.size();) {
        const std::size_t slash = all.find('/', start);
        const std::size_t end = slash == std::string_view::npos ? all.size() : slash;
        segments.push_back(all.substr(start, end - start));
        start = end + 1;
    }

    std::vector<std::string_view> kept;  // last segment first
    std::size_t pending_up = 0;
    // Going from the back, a ".." only has to be counted until a name turns up to cancel it. In
    // "a/b/../c", "c" is kept, ".." raises the count to 1, "b" uses it up and "a" is kept, which
    // gives "a/c".
    for (auto it = segments.rbegin(); it != segments.rend(); ++it) {
        if (it->empty() || *it == ".")
            continue;
        if (*it == "..") {
            ++pending_up;
        } else if (pending_up != 0) {
            --pending_up;
        } else {
            kept.push_back(*it);
        }
    }

    std::string result = !all.empty() && all.front() == '/' ? "/" : "";
    auto add = [&result](std::string_view segment) {
        // No '/' is added to an empty result, which would make a relative path absolute, nor
        // behind the leading '/'.
        if (!result.empty() && result.back() != '/')
            result += '/';
        result += segment;
    };
    for (std::size_t i = 0; i < pending_up; ++i)
        add("..");
    for (auto it = kept.rbegin(); it != kept.rend(); ++it)
        add(*it);
    return result;
}

}  // namespace

// Reports on a symbolic link itself, while Stat reports on what the link points to.
// CreateDirectories depends on this difference.
result_t LStat(const string_t& path, struct stat* status)
{
    return OnSystemPath(path, [status](const char* utf8) { return ::lstat(utf8, status); });
}

result_t Stat(const string_t& path, struct stat* status)
{
    return OnSystemPath(path, [status](const char* utf8) { return ::stat(utf8, status); });
}

result_t GetFileInfo(const string_t& path, FileInfo* info)
{
    if (!info)
        return eInvalidArg;
    struct stat status;
    const result_t found = LStat(path, &status);
    if (Failed(found))
        return found;
    std::int64_t times[3];
    // The order here has to match the use of times[0] to times[2] below.
    const std::time_t seconds[3] = {status.st_ctime, status.st_mtime, status.st_atime};
    for (int i = 0; i < 3; ++i) {
        // The range of DateTime::FromPosixTime: 1601 onwards, in ticks that fit 64 bits.
        const std::int64_t limit = INT64_MAX / DateTime::kTicksPerSecond;
        const std::int64_t value = static_cast<std::int64_t>(seconds[i]);
        // The two limit checks come first, so that the multiplication after them cannot overflow.
        if (value > limit || value < -limit ||
            value * DateTime::kTicksPerSecond < DateTime::kEarliestTicks)
            return eInvalidArg;
        times[i] = DateTime(value * DateTime::kTicksPerSecond).ToUtcTimeStamp();
    }
    // Filled in only after all times have passed, so a failed call leaves the caller's structure
    // as it was.
    info->Size = static_cast<std::uint64_t>(status.st_size);
    info->ChangeTime = times[0];
    info->ModificationTime = times[1];
    info->AccessTime = times[2];
    info->Mode = static_cast<std::uint32_t>(status.st_mode);
    return sOk;
}

result_t MakeDirectory(const string_t& path)
{
    return OnSystemPath(path, [](const char* utf8) { return ::mkdir(utf8, 0777); });
}

result_t RemoveFile(const string_t& path)
{
    return OnSystemPath(path, [](const char* utf8) { return ::unlink(utf8); });
}

result_t CreateDirectories(const string_t& path)
{
    return CallGuarded([&] {
        struct stat status;
        const result_t found = LStat(path, &status);
        if (Succeeded(found)) {
            if (IsDirectory(status))
                return sOk;
            // A link to a directory counts as a directory. The link test has to come first,
            // because Stat overwrites `status`.
            if (S_ISLNK(status.st_mode) && Succeeded(Stat(path, &status)) && IsDirectory(status))
                return sOk;
            return eInvalidPathName;
        }
        // Only a missing path leads on to creation. If a file stands where a parent should be, the
        // call for that parent finds it and returns eInvalidPathName.
        if (found != eFileNotFound && found != ePathNotFound)
            return found;

        // Stays sFalse when there is no parent to make; otherwise it takes the parent's result.
        result_t value = sFalse;
        const char16_t* begin = path.data();
        const char16_t* after = FindLastPathSeparator(begin, begin + path.size());
        if (after != begin) {
            const std::uint32_t parent_length = ParentLength(begin, after);
            // The parent of "/" would be "/" itself.
            if (parent_length < path.size()) {
                value = CreateDirectories(string_t(begin, parent_length));
                if (Failed(value))
                    return value;
            }
        }
        // Another process may have made it meanwhile.
        if (Succeeded(LStat(path, &status)) && IsDirectory(status))
            return value;
        return MakeDirectory(path);
    });
}

// Returns the position just past the last '/', or `begin` if there is none. The two cannot be
// confused, since even a '/' in first place gives `begin + 1`.
const char16_t* FindLastPathSeparator(const char16_t* begin, const char16_t* end)
{
    for (const char16_t* p = end; p != begin; --p) {
        if (p[-1] == u'/')
            return p;
    }
    return begin;
}

const char* FindLastSlash(const char* begin, const char* end)
{
    for (const char* p = end; p != begin; --p) {
        if (p[-1] == '/')
            return p;
    }
    return begin;
}

DirectoryIterator::~DirectoryIterator() { Close(); }

// Can be called repeatedly, as Open and the destructor do. The entry belongs to the stream's
// memory, so its pointer is cleared along with the stream.
void DirectoryIterator::Close() noexcept
{
    if (stream_)
        ::closedir(stream_);
    stream_ = nullptr;
    entry_ = nullptr;
}

result_t DirectoryIterator::Open(const string_t& path)
{
    Close();
    return CallGuarded([&] {
        if (path.empty()) {
            // An empty path means the current directory here, whereas the calls that go through
            // SystemPath refuse it.
            path_.assign(".", 1);
        } else {
            if (HoldsZeroUnit(path))
                return eInvalidArg;
            const result_t converted =
                text::Utf16ToUtf8(path.data(), path.data() + path.size(), path_, 0);
            if (Failed(converted))
                return converted;
        }
        // Room for the closing '/' now: nothing below may fail with the stream open.
        path_.reserve_extra(1);

        stream_ = ::opendir(path_.c_str());
        if (!stream_)
            return ErrnoToResult(errno);
        // readdir returns null both at the end and on an error; only an errno cleared beforehand
        // tells the two apart.
        errno = 0;
        entry_ = ::readdir(stream_);
        if (!entry_) {
            // Saved first, because closing the stream may change errno.
            const int error = errno;
            Close();
            return error == 0 ? eNotFound : ErrnoToResult(error);
        }
        // After a successful Open the path ends in exactly one added or existing '/', and the
        // iterator already stands on the first entry.
        if (path_[path_.size() - 1] != '/')
            path_.push_back('/');
        return sOk;
    });
}

result_t GetExecutableDirectory(std::string& out)
{
    char link[kPathBufferSize];
    // readlink adds no closing zero and cuts a long target without an error, so the length is
    // passed on and a full buffer is refused by the next function.
    const ssize_t length = ::readlink("/proc/self/exe", link, sizeof link);
    if (length < 0)
        return ErrnoToResult(errno);
    return ExecutableDirectoryFromLink({link, static_cast<std::size_t>(length)}, out);
}

result_t ExecutableDirectoryFromLink(std::string_view link, std::string& out)
{
    if (link.size() >= kPathBufferSize)
        return eUnspecifiedError;
    const char* begin = link.data();
    // "/usr/bin/app" first gives "/usr/bin/" and then loses the closing '/'. For "/app" the single
    // '/' stays, and a text without a '/' gives an empty directory.
    std::string_view directory(begin, FindLastSlash(begin, begin + link.size()) - begin);
    if (directory.size() > 1)
        directory.remove_suffix(1);
    return CallGuarded([&] {
        out.assign(directory);
        return sOk;
    });
}

std::string MakeAbsoluteToExecutable(const std::string& path)
{
    if (!path.empty() && path.front() == '/')
        return path;
    std::string directory;
    // A failure is not reported: with an empty directory, a relative path stays relative and is
    // only tidied.
    if (Failed(GetExecutableDirectory(directory)))
        directory.clear();
    return MakeAbsoluteToDirectory(directory, path);
}

// An absolute path comes back unchanged, dot segments included. Otherwise "/opt/app/bin" with
// "../data" gives "/opt/app/data", and an empty path gives the tidied directory itself.
std::string MakeAbsoluteToDirectory(const std::string& directory, const std::string& path)
{
    if (!path.empty() && path.front() == '/')
        return path;
    std::string joined = directory;
    if (!path.empty()) {
        if (!joined.empty() && joined.back() != '/')
            joined += '/';
        joined += path;
    }
    return CollapseDotSegments(joined);
}

}  // namespace orx::filesystem

namespace orx {

result_t GetCurrentDirectory(string_t& out)
{
    char buffer[filesystem::kPathBufferSize];
    // Unlike readlink, getcwd fails when the path and its closing zero do not fit, so strlen below
    // finds a complete path.
    if (!::getcwd(buffer, sizeof buffer))
        return ErrnoToResult(errno);
    return text::Utf8ToUtf16(buffer, buffer + std::strlen(buffer), out, 0);
}

}  // namespace orx
