/*
 * Translates a mask text byte by byte into codes, resolving wildcards and escapes.
 */
#include "um/match_codes.h"

namespace um {

void ToMatchCodes(const char* begin, const char* end, std::vector<std::int32_t>& codes)
{
    codes.clear();
    for (const char* at = begin; at != end; ++at) {
        if (*at == '*') {
            codes.push_back(AnySequence);
        } else if (*at == '?') {
            codes.push_back(AnyChar);
        } else {
            if (*at == '\\' && at + 1 != end)
                ++at;
            // The cast gives 0x80 to 0xFF negative codes even where plain char is unsigned.
            codes.push_back(static_cast<signed char>(*at));
        }
    }
}

}  // namespace um
