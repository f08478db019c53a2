// Conversions between the SDK's UTF-16 texts and the UTF-8 that the C interface, the standard
// library and the system calls use. A text that cannot be converted throws
// CheckResultFailedException (source "to_string", line 155) with the conversion's code, so a
// caller never sees a partly converted text. Results are new strings on the C heap.
#pragma once

#include <string>
#include <vector>

#include "orx/basic_string.h"
#include "orx/vector.h"

namespace qd_sdk {

// Every unit of the string, zero units included.
std::string ToUtf8String(const orx::string_t& text);
// The units up to the first zero unit; null is the empty text.
std::string ToUtf8StdString(const char16_t* text);
// A zero-terminated UTF-8 text; null is refused with eInvalidArg.
orx::string_t FromUtf8(const char* text);
// All bytes of the string, zero bytes included.
orx::string_t FromUtf8StdString(const std::string& text);

// Copies of the 8-bit texts, in order, every byte kept (zero bytes included).
std::vector<std::string> ToStdStrings(const orx::vector_t<orx::string8_t>& texts);

// `dir` and `name` joined with one '/' (none when `dir` is empty or ends with '/'); an empty
// name gives `dir`. Nothing else is normalised: "a" and "/b" give "a//b". Both pass through
// UTF-16, so an invalid text throws as above.
std::string JoinUtf8Path(const std::string& dir, const char* name);
std::string JoinUtf8Path(const std::string& dir, const std::string& name);

// The names under which other SDK code reaches the first JoinUtf8Path.
inline std::string ToUtf8Path(const std::string& dir, const char* name)
{
    return JoinUtf8Path(dir, name);
}
inline std::string ToUtf8RelativeTo(const std::string& dir, const char* name)
{
    return JoinUtf8Path(dir, name);
}

}  // namespace qd_sdk
