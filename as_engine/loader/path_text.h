// The path texts of the plugin flows: UTF-16 arguments as 8-bit text, unit by unit.
#pragma once

#include "orx/basic_string.h"

namespace zaf_engine::loader {

// Each UTF-16 unit as the UTF-8 form of its own value: 1, 2 or 3 bytes; the two units of a
// surrogate pair become two 3-byte sequences. The framework's UTF-8 decoder reads such a text
// back unit for unit. A null text gives the empty string.
orx::string8_t NarrowUnitByUnit(const char16_t* text);

}  // namespace zaf_engine::loader
