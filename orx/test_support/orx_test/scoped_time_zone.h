// Runs a test under a fixed TZ value and puts the previous one back afterwards.
#pragma once

#include <optional>
#include <string>

namespace orx_test {

class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* tz);
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;
    ~ScopedTimeZone();

private:
    std::optional<std::string> previous_;
};

}  // namespace orx_test
