// Reading a name that a storage reports through the buffer protocol of its name operations.
#pragma once

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "orx/result_codes.h"

namespace orx {

// `call(buffer, size)` is asked for the size with a null buffer, then for the text. The
// storage's failure is returned; a size of all ones throws std::length_error.
template <class NameCall>
result_t ReadStorageName(NameCall call, std::string* name)
{
    std::uint32_t size = 0;
    result_t result = call(nullptr, &size);
    if (Failed(result))
        return result;
    if (size == UINT32_MAX)
        throw std::length_error("orx::basic_string_t fill constructor");
    std::string text(std::max<std::uint32_t>(size, 1), '\0');
    result = call(&text[0], &size);
    if (Failed(result))
        return result;
    text.resize(std::min<std::size_t>(size, text.size() - 1));
    name->swap(text);
    return sOk;
}

}  // namespace orx
