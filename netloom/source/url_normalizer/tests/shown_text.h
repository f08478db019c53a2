// Code-point texts in test messages: printable ASCII as it is, every other code point as its
// hexadecimal value in angle brackets.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace urlnorm_test {

template <class Text>
std::string Shown(const Text& text)
{
    std::string shown;
    for (auto unit : text) {
        const auto c = static_cast<std::uint32_t>(unit);
        if (c >= 0x20 && c < 0x7F) {
            shown += static_cast<char>(c);
        } else {
            char code[16];
            std::snprintf(code, sizeof code, "<%X>", static_cast<unsigned>(c));
            shown += code;
        }
    }
    return shown;
}

}  // namespace urlnorm_test
