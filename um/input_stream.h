// The byte stream that the URL-mask database readers read, implemented by the caller (the
// deterministic anti-phishing engine wraps a framework stream). The readers hold a shared
// pointer to it for the duration of each read.
#pragma once

#include <cstdint>

namespace um {

class InputStreamI {
public:
    // Moves to an absolute position; returns the new position, negative on failure.
    virtual std::int64_t Seek(std::int64_t position) = 0;
    virtual std::uint64_t Size() = 0;
    // Reads at most `count` bytes from the current position; returns the bytes read, -1 on
    // error.
    virtual std::int64_t Read(void* buffer, std::uint64_t count) = 0;
    virtual ~InputStreamI() = default;
};

}  // namespace um
