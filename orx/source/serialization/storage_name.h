// The buffer protocol of a storage's name operations (GetName, GetChildName, GetValueName):
// answering it with a name, and reading a name that a storage reports through it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>

#include "orx/result_codes.h"

namespace orx {

// What a storage answers for a buffer too small for the name and its zero; each storage keeps
// the answer its callers have always had.
enum class ShortNameBuffer {
    // eBufferTooSmall; *size stays as it was.
    kKeepsSize,
    // eBufferTooSmall; *size becomes the size needed.
    kLearnsSize,
    // A buffer of size 0 is no request: sOk and nothing written. A shorter buffer than needed
    // gets eBufferTooSmall and *size stays as it was.
    kEmptyIsNoRequest,
};

// A null size gives eInvalidArg; a null buffer *size = length + 1 and sOk; a buffer of at least
// length + 1 bytes the name and its zero, *size = length and sOk; a shorter one the answer of
// `short_buffer`.
inline result_t CopyStorageName(std::string_view name, char* buffer, std::uint32_t* size,
                                ShortNameBuffer short_buffer)
{
    if (!size)
        return eInvalidArg;
    const auto length = static_cast<std::uint32_t>(name.size());
    if (!buffer) {
        *size = length + 1;
        return sOk;
    }
    if (*size == 0 && short_buffer == ShortNameBuffer::kEmptyIsNoRequest)
        return sOk;
    if (*size < length + 1) {
        if (short_buffer == ShortNameBuffer::kLearnsSize)
            *size = length + 1;
        return eBufferTooSmall;
    }
    std::memcpy(buffer, name.data(), length);
    buffer[length] = '\0';
    *size = length;
    return sOk;
}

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
