// The path texts of the plugin flows: UTF-16 arguments as the UTF-8 text the C library is given.
#pragma once

#include "orx/basic_string.h"

namespace zaf_engine::loader {

// The zero-terminated `text` through the framework's UTF-16 to UTF-8 conversion, the one that
// the plugin library's dlopen sees as well: a surrogate pair becomes one four-byte sequence.
// A null text gives the empty string; std::bad_alloc when the text cannot be held.
orx::string8_t Utf8PathText(const char16_t* text);

}  // namespace zaf_engine::loader
