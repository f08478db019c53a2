/*
 * Overwrites each unit with 'z' through a volatile pointer, so the compiler must keep writes
 * nobody reads.
 */
#include "orx/wipe_text.h"

namespace orx {

void WipeWithZ(string_t& text) noexcept
{
    volatile char16_t* units = text.data();
    for (string_t::size_type i = 0; i < text.size(); ++i)
        units[i] = u'z';
}

void WipeWithZ(string8_t& text) noexcept
{
    volatile char* units = text.data();
    for (string8_t::size_type i = 0; i < text.size(); ++i)
        units[i] = 'z';
}

}  // namespace orx
