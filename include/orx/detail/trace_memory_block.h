// The block behind a memory trace buffer: a 64-byte header that lets a reader of a memory image
// find the block, then the text area with the newest trace lines and the end marker.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "orx/result_codes.h"

namespace orx::trace_detail {

class TraceMemoryBlock {
public:
    static constexpr std::uint32_t kHeaderSize = 64;
    static constexpr std::uint32_t kDefaultCapacity = 0x20000;
    static constexpr std::size_t kMarkerOffset = 8;
    static constexpr std::size_t kMarkerSize = 48;
    static constexpr std::size_t kValueOffset = 60;

    // `owner` is the address written into the header. Throws std::bad_alloc.
    explicit TraceMemoryBlock(const void* owner);

    // Appends prefix, body and a newline. eBufferTooSmall, and nothing changes, for a line longer
    // than half the capacity; when the line does not fit after the text, only the newest half of
    // the text is kept first.
    result_t Write(const char* prefix, std::size_t prefix_length, const char* body,
                   std::size_t body_length);
    // eOutOfMemory leaves text, position and capacity as they were; eInvalidArg for a capacity
    // whose block size would not fit in 32 bits.
    result_t SetCapacity(std::uint32_t capacity);

    std::uint32_t capacity() const { return capacity_; }
    // Bytes of text in use; the end marker follows them.
    std::uint32_t position() const { return position_; }
    const std::uint8_t* data() const { return block_.data(); }
    std::size_t size() const { return block_.size(); }
    const char* text() const { return reinterpret_cast<const char*>(block_.data() + kHeaderSize); }

    // The header's marker and value as a reader of a memory image finds them, and the one-byte
    // constant that scrambles them.
    static const std::uint8_t* ScrambledMarker();
    static std::uint32_t ScrambledValue();
    static constexpr std::uint8_t kScramble = 0xC3;

private:
    char* text_area() { return reinterpret_cast<char*>(block_.data() + kHeaderSize); }
    void WriteHeader();
    void WriteEndMarker();
    // Moves the `keep` bytes before the position to the start and zeroes the text after them up
    // to `zero_to`.
    void KeepNewest(std::uint32_t keep, std::uint32_t zero_to);

    const void* owner_;
    std::uint32_t capacity_ = kDefaultCapacity;
    std::vector<std::uint8_t> block_;
    std::uint32_t position_ = 0;
};

}  // namespace orx::trace_detail
