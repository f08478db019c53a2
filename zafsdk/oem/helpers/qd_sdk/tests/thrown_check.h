// What a helper's failed check threw: the helpers throw the source's name, the line and the
// result code of the check that failed.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "orx/exception.h"

namespace sdk_test {

struct ThrownCheck {
    bool thrown = false;
    std::string file;
    std::int32_t line = 0;
    orx::result_t result = 0;
};

inline ThrownCheck Capture(const std::function<void()>& action)
{
    ThrownCheck check;
    try {
        action();
    } catch (const orx::CheckResultFailedException& e) {
        check = {true, e.GetFile(), e.GetLine(), e.GetResult()};
    }
    return check;
}

inline void ExpectThrown(const ThrownCheck& check, const char* file, std::int32_t line,
                         orx::result_t result)
{
    EXPECT_TRUE(check.thrown);
    EXPECT_EQ(check.file, file);
    EXPECT_EQ(check.line, line);
    EXPECT_EQ(static_cast<std::uint32_t>(check.result), static_cast<std::uint32_t>(result));
}

}  // namespace sdk_test
