/*
 * Reads and writes whole files as raw bytes, and turns a folder tree into a map from relative path
 * to contents. Binary mode keeps line ends unchanged.
 */
#include "orx_test/file_contents.h"

#include <filesystem>
#include <fstream>
#include <iterator>

namespace orx_test {

std::string ReadFileBytes(const std::string& path)
{
    // A file that cannot be opened yields an empty string, the same as an empty file.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool WriteFileBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Flushing first brings out write errors that would otherwise surface only in the destructor,
    // where nobody sees them; a failed open gives false too.
    return static_cast<bool>(out.flush());
}

std::map<std::string, std::string> ReadFolderFiles(const std::string& folder)
{
    namespace fs = std::filesystem;
    std::map<std::string, std::string> files;
    std::error_code error;
    // A missing folder gives an empty map.
    if (!fs::is_directory(folder, error)) return files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_directory(error) && !entry.is_symlink(error)) continue;
        files[fs::relative(entry.path(), folder).string()] = ReadFileBytes(entry.path().string());
    }
    return files;
}

std::vector<std::uint8_t> ReadFileByteVector(const std::string& path)
{
    const std::string bytes = ReadFileBytes(path);
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

bool WriteFileBytes(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    return WriteFileBytes(path, std::string(bytes.begin(), bytes.end()));
}

}  // namespace orx_test
