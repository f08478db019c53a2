// Whole-file reads and writes for tests that check what code wrote to disk or give it input.
#pragma once

#include <string>

namespace orx_test {

// The file's bytes, empty when it cannot be read.
std::string ReadFileBytes(const std::string& path);
// Replaces the file with the bytes; false when it cannot be written.
bool WriteFileBytes(const std::string& path, const std::string& bytes);

}  // namespace orx_test
