// The file operations of loading the heuristic module: a fresh file for the module's copy and
// the copy itself. Failures are returned as the result codes their errno values map to.
#pragma once

#include <cstdint>

#include "orx/basic_string.h"
#include "orx/result_codes.h"

namespace zafsdk {

// Creates a new empty file whose name is `prefix` followed by six characters that make it
// unique, in `directory` (when empty: the environment's "TMP", else "TEMP", else "/tmp"), and
// replaces `directory` with the file's path. Only the caller can open the file.
orx::result_t CreateTempFile(const orx::string_t& prefix, orx::string_t& directory);

// Copies `source` to `destination` in blocks of kCopyBlockSize bytes, until a read finds the end;
// interrupted calls are repeated. `fail_if_exists`: an existing destination fails the copy;
// otherwise it is truncated. A destination that the copy creates gets the source's permission
// bits without set-user-id and set-group-id. A copy that ends with another size than the
// source's fails with eMediaError; a write that writes nothing with eUnexpected.
orx::result_t CopyFile(const orx::string_t& source, const orx::string_t& destination,
                       bool fail_if_exists);

inline constexpr std::uint32_t kCopyBlockSize = 32768;

}  // namespace zafsdk
