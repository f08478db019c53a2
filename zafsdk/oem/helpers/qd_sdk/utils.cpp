/*
 * Small helpers for files, text and errors on a POSIX system. The file side is layered:
 * ReadFileToString calls ReadFile, which opens through OpenPosixFile and then reads the size that
 * fstat reports. OpenPosixFile reports trouble as a result code, while ReadFile and the directory
 * functions turn such codes into exceptions. The text helpers stand alone, except that InitLocale
 * changes the locale of the whole process.
 */
#include "oem/helpers/qd_sdk/utils.h"

#include <sys/stat.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <exception>
#include <limits>

#include "oem/helpers/qd_sdk/to_string.h"
#include "orx/exception.h"
#include "orx/exception_display.h"
#include "orx/file_io.h"
#include "orx/filesystem.h"
#include "orx/objptr.h"
#include "orx/text_conversion.h"

namespace qd_sdk {
namespace {

using orx::detail::FileIO;

constexpr const char* kUtils = "utils";
constexpr std::int32_t kCreateDirectoryLine = 36;

constexpr const char* kFileUtils = "oem/helpers/qd_sdk/utils";
constexpr std::int32_t kOpenLine = 45;
constexpr std::int32_t kStatLine = 48;
constexpr std::int32_t kSizeLine = 51;
constexpr std::int32_t kReadLine = 56;

constexpr char kHexDigits[] = "0123456789abcdef";

}  // namespace

void CreateDirectoryRecursive(const orx::string_t& path)
{
    // CreateDirectories accepts exactly a directory or a link to one at the path: a file or a
    // dangling link there must not pass for the directory that the caller goes on to use.
    const orx::result_t result = orx::filesystem::CreateDirectories(path);
    if (orx::Failed(result))
        throw orx::CheckResultFailedException(kUtils, kCreateDirectoryLine, result)
            << "Error creating directory '" << path << "'";
}

void CreateDirectory(const std::string& path) { CreateDirectoryRecursive(FromUtf8StdString(path)); }

// Failures come back as codes. A path that cannot be converted or a disposition out of range
// leaves `descriptor` untouched; from there on it is written even when the open fails.
orx::result_t OpenPosixFile(int& descriptor, const orx::string_t& path, std::uint32_t access,
                            std::uint32_t disposition, std::uint32_t /*reserved*/)
{
    orx::string8_t utf8;
    const orx::result_t converted =
        orx::text::Utf16ToUtf8(path.data(), path.data() + path.size(), utf8, 0);
    if (orx::Failed(converted))
        return converted;
    if (disposition < FileIO::kCreateAlways || disposition > FileIO::kTruncateExisting)
        return orx::eInvalidArg;
    // An empty path names no file; open() is not even asked.
    if (utf8.empty() || utf8[0] == '\0') {
        descriptor = -1;
        return orx::ePlatformError;
    }
    int opened = -1;
    const orx::result_t result = FileIO::OpenUtf8(opened, utf8.c_str(), access, disposition);
    descriptor = opened;
    return result;
}

void ReadFile(const orx::string_t& path, std::vector<unsigned char>& content)
{
    // The stream owns the descriptor, so every way out closes it.
    orx::objptr_t<FileIO> file;
    *file.Ref() = FileIO::Create();
    const orx::result_t opened =
        OpenPosixFile(file->descriptor(), path, FileIO::kAccessRead, FileIO::kOpenExisting, 0);
    if (orx::Failed(opened))
        throw orx::CheckResultFailedException(kFileUtils, kOpenLine, opened)
            << "error opening file: '" << path << "'";

    // Asks the open descriptor and not the path, so the size belongs to the very file that is
    // read, even if the path is replaced meanwhile.
    struct stat status;
    if (::fstat(file->descriptor(), &status) != 0)
        throw orx::CheckResultFailedException(kFileUtils, kStatLine, orx::ErrnoToResult(errno));
    // Not every file system gives a directory a size that would make the read fail.
    if (S_ISDIR(status.st_mode))
        throw orx::CheckResultFailedException(kFileUtils, kReadLine, orx::ErrnoToResult(EISDIR));
    // An empty file leaves `content` as the caller passed it. ReadFileToString passes a fresh
    // vector and so returns an empty string.
    if (status.st_size == 0)
        return;
    // The limit is 2147483647 bytes, which keeps the cast to 32 bits below exact.
    if (status.st_size > std::numeric_limits<std::int32_t>::max())
        throw orx::CheckFailedException(kFileUtils, kSizeLine)
            << "file '" << path << "' is too large";

    const auto size = static_cast<std::uint32_t>(status.st_size);
    content.assign(size, 0);
    std::uint32_t read = 0;
    const orx::result_t result = file->Read(content.data(), size, &read);
    if (orx::Failed(result))
        throw orx::CheckResultFailedException(kFileUtils, kReadLine, result);
    // A file that shrinks between fstat and the read gives fewer bytes than asked for; that is an
    // error here, not a shorter result.
    if (read != size)
        throw orx::CheckResultFailedException(kFileUtils, kReadLine, orx::eMediaError)
            << "file '" << path << "' ended before its size was read";
}

std::string ReadFileToString(const orx::string_t& path)
{
    std::vector<unsigned char> content;
    ReadFile(path, content);
    return std::string(content.begin(), content.end());
}

// Two lower-case digits for each byte, high half first: the bytes 0x0A and 0xFF give "0aff".
std::string ToHex(const unsigned char* bytes, std::size_t size)
{
    std::string text;
    text.reserve(2 * size);
    for (std::size_t i = 0; i < size; ++i) {
        text.push_back(kHexDigits[bytes[i] >> 4]);
        text.push_back(kHexDigits[bytes[i] & 0x0F]);
    }
    return text;
}

std::string ErrorCodeToString(orx::result_t code)
{
    // Room for "0x", eight hex digits and the terminating zero. Leading zeros are not printed, so
    // code 0 gives "0x0".
    char text[11];
    std::snprintf(text, sizeof(text), "0x%x", static_cast<unsigned>(code));
    return text;
}

// Call it only from inside a catch handler: the bare throw rethrows the exception being handled,
// and with none it ends the process through std::terminate.
std::string CurrentExceptionToText()
{
    try {
        throw;
    } catch (const orx::Exception& e) {
        return ToUtf8String(orx::text::ExceptionDisplayPartUtf16(e));
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "Unexpected exception";
    }
}

void InitLocale()
{
    // A null second argument only queries. A locale that the host program has already chosen is
    // therefore kept, and just the initial "C" is replaced.
    const char* current = std::setlocale(LC_CTYPE, nullptr);
    if (current && std::strcmp(current, "C") == 0)
        std::setlocale(LC_CTYPE, "");
}

std::string string_erase_all(std::string text, const char* characters)
{
    if (!characters || !*characters)
        return text;
    // Compacts the string in place: `kept` is not ahead of the character being read, so nothing
    // unread is overwritten. Erasing "- " from "a-b c" leaves "abc".
    std::size_t kept = 0;
    for (const char c : text) {
        // strchr also finds the set's terminating zero, which is not one of its characters.
        if (c == '\0' || !std::strchr(characters, c))
            text[kept++] = c;
    }
    text.resize(kept);
    return text;
}

}  // namespace qd_sdk
