// The reader of the text storage's format: one value (an object, an array, a quoted string, a
// bare token or null) read from a TextInput into a slot.
#pragma once

#include <cstdint>

#include "orx/result_codes.h"
#include "text_node.h"

namespace orx {

class IAllocator;
class TextInput;

// Objects and arrays nested deeper than this are refused with eUnexpected: the reader recurses
// once per level, and outside text must not be able to exhaust the stack.
inline constexpr std::uint32_t kMaxTextNesting = 512;

// Reads one value into `slot`, with nodes from `allocator` (null: the C heap), and skips the
// whitespace around it. Each node is placed into its slot before its contents are read, so a
// failed read leaves a partial tree behind. Input that ends where a character is needed gives
// eInvalidState; text that breaks the format gives eUnexpected; a Read failure its own code.
// Allocation failures throw.
result_t ReadTextValue(TextInput& input, TextSlot& slot, IAllocator* allocator);

}  // namespace orx
