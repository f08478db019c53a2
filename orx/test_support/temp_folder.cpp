/*
 * Creates a uniquely named folder under TMPDIR, or under /tmp when that is unset or empty, and
 * removes it with its contents on destruction.
 */
#include "orx_test/temp_folder.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace orx_test {

TempFolder::TempFolder()
{
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/orx_test_XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    // mkdtemp writes the final name over the pattern, so it needs a writable, null-terminated
    // buffer.
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data()))
        throw std::runtime_error("cannot create a temporary folder from " + pattern);
    path_ = buffer.data();
}

TempFolder::~TempFolder()
{
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::u16string TempFolder::Utf16() const { return std::u16string(path_.begin(), path_.end()); }

}  // namespace orx_test
