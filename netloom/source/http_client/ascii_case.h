// ASCII letters compared without their case, as HTTP compares schemes, header names and
// authentication schemes; other units compare as they are.
#pragma once

#include <cstddef>
#include <cstring>

namespace netloom {

template <class Unit>
constexpr Unit AsciiLower(Unit unit)
{
    return unit >= 'A' && unit <= 'Z' ? static_cast<Unit>(unit + ('a' - 'A')) : unit;
}

// Whether the `size` units at `text` start with `lower` (zero-terminated, in lowercase).
template <class Unit>
bool StartsWithAsciiIgnoringCase(const Unit* text, std::size_t size, const char* lower)
{
    std::size_t i = 0;
    for (; lower[i]; ++i)
        if (i == size || AsciiLower(text[i]) != static_cast<Unit>(lower[i]))
            return false;
    return true;
}

// Whether the `size` units at `text` are `lower` (zero-terminated, in lowercase).
template <class Unit>
bool EqualsAsciiIgnoringCase(const Unit* text, std::size_t size, const char* lower)
{
    return std::strlen(lower) == size && StartsWithAsciiIgnoringCase(text, size, lower);
}

// Whether `lower` (zero-terminated, in lowercase) stands anywhere in the `size` units at `text`.
template <class Unit>
bool ContainsAsciiIgnoringCase(const Unit* text, std::size_t size, const char* lower)
{
    const std::size_t length = std::strlen(lower);
    for (std::size_t start = 0; start + length <= size; ++start)
        if (StartsWithAsciiIgnoringCase(text + start, size - start, lower))
            return true;
    return false;
}

}  // namespace netloom
