// The formatter's 1024-byte output buffer for one expanded prefix.
#pragma once

#include <cstddef>
#include <cstdint>

namespace orx::trace_detail {

class FixedTextBuffer {
public:
    static constexpr std::size_t kSize = 1024;

    FixedTextBuffer() { data_[0] = '\0'; }
    FixedTextBuffer(const FixedTextBuffer&) = delete;
    FixedTextBuffer& operator=(const FixedTextBuffer&) = delete;

    // A single character is kept only while at least three bytes remain; otherwise it is
    // dropped, so that an overlong plain format is cut silently.
    void AppendChar(char c);
    // A piece of a directive's output is kept whole; one that is not shorter than the space
    // remaining throws std::out_of_range "Not enough space".
    void AppendPiece(const char* text, std::size_t length);
    // Decimal, with a leading "-" for negative values and zeros up to `width` digits.
    void AppendDecimal(std::int64_t value, std::size_t width = 0);
    void AppendUnsigned(std::uint64_t value, int base = 10);

    const char* data() const { return data_; }
    std::size_t length() const { return length_; }

private:
    std::size_t remaining() const { return kSize - length_; }

    char data_[kSize];
    std::size_t length_ = 0;  // data_[length_] is always the terminating zero
};

}  // namespace orx::trace_detail
