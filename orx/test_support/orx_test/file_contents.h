// Whole-file reads and writes for tests that check what code wrote to disk or give it input.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace orx_test {

// The file's bytes, empty when it cannot be read.
std::string ReadFileBytes(const std::string& path);
// Replaces the file with the bytes; false when it cannot be written.
bool WriteFileBytes(const std::string& path, const std::string& bytes);

// Every file below the folder (symbolic links and other non-folders included, never followed),
// by its path relative to the folder, with its bytes; empty when the folder is missing.
std::map<std::string, std::string> ReadFolderFiles(const std::string& folder);

// The same over byte vectors.
std::vector<std::uint8_t> ReadFileByteVector(const std::string& path);
bool WriteFileBytes(const std::string& path, const std::vector<std::uint8_t>& bytes);

}  // namespace orx_test
