// The framework's strings as standard strings, so that a failed comparison prints the text.
#pragma once

#include <string>

#include "orx/basic_string.h"

namespace orx_test {

inline std::u16string Text(const orx::string_t& text) { return std::u16string(text.view()); }
inline std::string Text(const orx::string8_t& text) { return std::string(text.view()); }

}  // namespace orx_test
