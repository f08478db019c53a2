// The framework's strings as standard strings, so that a failed comparison prints the text, and
// standard strings as the framework's.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "orx/basic_string.h"
#include "orx/text_conversion.h"

namespace orx_test {

inline std::u16string Text(const orx::string_t& text) { return std::u16string(text.view()); }
inline std::string Text(const orx::string8_t& text) { return std::string(text.view()); }

// UTF-8 as the framework's UTF-16 string.
inline orx::string_t Utf16(const std::string& utf8)
{
    orx::string_t out;
    EXPECT_EQ(orx::text::Utf8ToUtf16(utf8.data(), utf8.data() + utf8.size(), out, 0), orx::sOk);
    return out;
}

}  // namespace orx_test
