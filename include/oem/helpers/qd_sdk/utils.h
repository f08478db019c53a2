// File and directory helpers and small conversions that the SDK's components share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "orx/basic_string.h"
#include "orx/result_codes.h"

namespace qd_sdk {

// Creates the directory and its missing parents. A directory, or a link to one, already at the
// path is accepted as it is; anything else there, or a failing creation, throws
// CheckResultFailedException (source "utils", line 36) with the code of
// orx::filesystem::CreateDirectories (eInvalidPathName for a file in the way) and the message
// "Error creating directory '<path>'".
void CreateDirectoryRecursive(const orx::string_t& path);

// The same for a UTF-8 path; a path that is not UTF-8 throws as the to_string conversions do.
void CreateDirectory(const std::string& path);

// Opens the file at the UTF-16 path (up to its first zero unit) with the access bits and the
// creation disposition of orx::detail::FileIO (1 create always, 2 create new, 3 open always,
// 4 open existing, 5 truncate existing; created files get 0660 before the umask). Returns 0
// with the new descriptor in `descriptor`, or a negative code and never throws: a path that
// cannot be converted gives the conversion's code and a disposition outside 1 to 5 eInvalidArg,
// both with `descriptor` untouched; an empty path gives ePlatformError without any system call;
// a failing open stores -1 and gives the code that its errno maps to. `reserved` is not used.
orx::result_t OpenPosixFile(int& descriptor, const orx::string_t& path, std::uint32_t access,
                            std::uint32_t disposition, std::uint32_t reserved);

// Reads the whole file into `content`, which then holds exactly the file's bytes; an empty file
// leaves `content` as it came. The read goes on until the size that the file had when opened
// is in, so a file that ends before that fails instead of leaving zeros. Throws (source
// "oem/helpers/qd_sdk/utils"):
//   line 45 CheckResultFailedException with OpenPosixFile's code and "error opening file:
//           '<path>'";
//   line 48 CheckResultFailedException with the mapped errno of fstat;
//   line 51 CheckFailedException "file '<path>' is too large" for 2 GiB or more;
//   line 56 CheckResultFailedException with the mapped errno of the read (a directory gives
//           ePlatformError), or eMediaError and "file '<path>' ended before its size was read".
void ReadFile(const orx::string_t& path, std::vector<unsigned char>& content);

// ReadFile into a string of the same bytes.
std::string ReadFileToString(const orx::string_t& path);

// Two lower-case hexadecimal digits a byte, high nibble first.
std::string ToHex(const unsigned char* bytes, std::size_t size);
inline std::string ToHex(const std::vector<unsigned char>& bytes)
{
    return ToHex(bytes.data(), bytes.size());
}

// "0x" and the code as unsigned lower-case hexadecimal without leading zeros: 5 gives "0x5".
std::string ErrorCodeToString(orx::result_t code);

// Inside a handler: the display text of a framework exception in UTF-8 (throws as the to_string
// conversions do when it cannot be converted), the what() text of another std::exception, else
// "Unexpected exception".
std::string CurrentExceptionToText();

// Sets LC_CTYPE from the environment when it is still "C"; any other locale, and every other
// category, is left alone. Changes a process-wide setting: call it before other threads exist.
void InitLocale();

// `text` without any of the single characters of `characters` (its bytes, compared exactly);
// every other character keeps its place. An empty set gives the text unchanged.
std::string string_erase_all(std::string text, const char* characters);

}  // namespace qd_sdk
