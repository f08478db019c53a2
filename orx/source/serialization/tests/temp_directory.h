// A directory of its own for a test, removed with everything in it.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "orx/basic_string.h"

namespace orx_test {

// Gives a test scratch space on disk: constructing the object makes a fresh directory and
// destroying it deletes the tree, so it must outlive the use of paths taken from it. The free
// functions read and write whole files as raw bytes and widen a path to UTF-16 units.
class TempDirectory {
public:
    TempDirectory()
    {
        // mkdtemp overwrites the six X's in place, so the pattern has to be a writable string.
        std::string pattern = (std::filesystem::temp_directory_path() / "orx_xml_XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    TempDirectory(const TempDirectory&) = delete;
    TempDirectory& operator=(const TempDirectory&) = delete;
    ~TempDirectory() { std::filesystem::remove_all(path_); }

    std::string File(const char* name) const { return (path_ / name).string(); }
    std::size_t Entries() const
    {
        return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(path_),
                                                      std::filesystem::directory_iterator()));
    }

private:
    std::filesystem::path path_;
};

inline orx::string_t Utf16Path(const std::string& path)
{
    orx::string_t units;
    // Without the unsigned char step, a signed char 0xE9 would widen to 0xFFE9 instead of 0x00E9.
    for (char c : path)
        units.append(1, static_cast<char16_t>(static_cast<unsigned char>(c)));
    return units;
}

inline std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

}  // namespace orx_test
