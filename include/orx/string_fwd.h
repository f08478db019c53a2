// Forward declarations of the framework strings, for headers that only name them.
#pragma once

namespace orx {

template <class Unit>
class basic_string_t;

// UTF-8, locale-encoded text or bytes.
using string8_t = basic_string_t<char>;
// UTF-16, the framework's text type.
using string_t = basic_string_t<char16_t>;

}  // namespace orx
