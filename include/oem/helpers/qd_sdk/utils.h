// Directory creation for the SDK's working, temporary and backup folders.
#pragma once

#include <string>

#include "orx/basic_string.h"

namespace qd_sdk {

// Creates the directory and its missing parents. A directory, or a link to one, already at the
// path is accepted as it is; anything else there, or a failing creation, throws
// CheckResultFailedException (source "utils", line 36) with the code of
// orx::filesystem::CreateDirectories (eInvalidPathName for a file in the way) and the message
// "Error creating directory '<path>'".
void CreateDirectoryRecursive(const orx::string_t& path);

// The same for a UTF-8 path; a path that is not UTF-8 throws as the to_string conversions do.
void CreateDirectory(const std::string& path);

}  // namespace qd_sdk
