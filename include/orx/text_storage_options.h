// The options of a text storage: how its printer lays the document out, and one storing rule.
#pragma once

#include <cstdint>

namespace orx {

// Passed by pointer and copied; a null pointer means the defaults.
struct TextStorageOptions {
    // Negative: brackets stay on the line of their content. Zero or more: each bracket of an
    // object or array stands on its own line, and the value of an object entry is indented by
    // this many extra columns.
    std::int32_t nestedIndent = 4;
    // Columns added per nesting level. Negative: no indentation, and no blank after a comma, a
    // name separator or an opening bracket.
    std::int32_t indentStep = 2;
    // Non-zero: storing a value named "unique_id" stores nothing and succeeds.
    std::uint8_t skipUniqueId = 0;
    // Non-zero: "=>" (or " => ") is printed between a name and its value instead of ":" (or
    // ": "). The reader accepts only ':', so such text cannot be loaded again.
    std::uint8_t arrowSeparator = 0;
};

}  // namespace orx
