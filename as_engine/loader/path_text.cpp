#include "path_text.h"

namespace zaf_engine::loader {

orx::string8_t NarrowUnitByUnit(const char16_t* text)
{
    orx::string8_t narrow;
    for (; text && *text; ++text) {
        const char16_t unit = *text;
        char bytes[3];
        std::uint32_t count;
        if (unit < 0x80) {
            bytes[0] = static_cast<char>(unit);
            count = 1;
        } else if (unit < 0x800) {
            bytes[0] = static_cast<char>(0xC0 | (unit >> 6));
            bytes[1] = static_cast<char>(0x80 | (unit & 0x3F));
            count = 2;
        } else {
            bytes[0] = static_cast<char>(0xE0 | (unit >> 12));
            bytes[1] = static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
            bytes[2] = static_cast<char>(0x80 | (unit & 0x3F));
            count = 3;
        }
        narrow.append(bytes, count);
    }
    return narrow;
}

}  // namespace zaf_engine::loader
