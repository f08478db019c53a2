/*
 * Keeps the newest trace lines in one contiguous block that can be found in a memory image. A
 * header with the owner's address, a scrambled marker and a scrambled value comes first, then the
 * text area, where an end marker follows the last line. Write appends at position_ and, when the
 * area is full, moves the newest half to the front instead of wrapping around. Nothing here locks,
 * so the owner must serialize the calls.
 */
#include "orx/detail/trace_memory_block.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

namespace orx::trace_detail {

namespace {

constexpr char kEndMarker[] = "End of trace";  // written with its terminating zero

// The marker and the value are kept only in scrambled form, so that the module's image holds no
// second plain copy that a reader scanning memory could mistake for a block.
constexpr char kPlainMarker[TraceMemoryBlock::kMarkerSize + 1] =
    "ORX trace memory buffer; newest lines follow....";
constexpr std::uint32_t kPlainValue = 1;  // layout version of the block

constexpr std::array<std::uint8_t, TraceMemoryBlock::kMarkerSize> Scramble(const char* text)
{
    std::array<std::uint8_t, TraceMemoryBlock::kMarkerSize> out{};
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<std::uint8_t>(static_cast<std::uint8_t>(text[i]) ^
                                           TraceMemoryBlock::kScramble);
    return out;
}

constexpr std::array<std::uint8_t, TraceMemoryBlock::kMarkerSize> kScrambledMarker =
    Scramble(kPlainMarker);

void StoreLittleEndian(std::uint8_t* out, std::uint64_t value, std::size_t bytes)
{
    // Lowest byte first on any machine: 0x01020304 in 4 bytes is stored as 04 03 02 01.
    for (std::size_t i = 0; i < bytes; ++i)
        out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace

const std::uint8_t* TraceMemoryBlock::ScrambledMarker() { return kScrambledMarker.data(); }

std::uint32_t TraceMemoryBlock::ScrambledValue()
{
    // The multiplication repeats a one-byte kScramble in all four bytes of the word.
    constexpr std::uint32_t kScrambleWord = 0x01010101u * kScramble;
    return kPlainValue ^ kScrambleWord;
}

TraceMemoryBlock::TraceMemoryBlock(const void* owner)
    : owner_(owner), block_(kHeaderSize + kDefaultCapacity)
{
    WriteHeader();
    WriteEndMarker();
}

result_t TraceMemoryBlock::Write(const char* prefix, std::size_t prefix_length, const char* body,
                                 std::size_t body_length)
{
    const std::uint32_t half = capacity_ / 2;
    // A line with its newline may take at most half the area, so it fits once KeepNewest has run.
    // Testing each length alone first keeps the sum from wrapping. A capacity of 0 or 1 refuses
    // every line.
    if (prefix_length > half || body_length > half || prefix_length + body_length + 1 > half)
        return eBufferTooSmall;
    const auto n = static_cast<std::uint32_t>(prefix_length + body_length + 1);
    // With capacity 100, position 80 and a 30-byte line, 110 exceeds 100: bytes 30 to 79 move to
    // the front, the line goes in at 50 and the position is 80 again.
    if (position_ + n > capacity_)
        KeepNewest(half, capacity_);
    char* at = text_area() + position_;
    if (prefix_length)
        std::memcpy(at, prefix, prefix_length);
    if (body_length)
        std::memcpy(at + prefix_length, body, body_length);
    at[prefix_length + body_length] = '\n';
    position_ += n;
    WriteEndMarker();
    return sOk;
}

result_t TraceMemoryBlock::SetCapacity(std::uint32_t capacity)
{
    if (capacity == capacity_)
        return sOk;
    if (capacity > std::numeric_limits<std::uint32_t>::max() - kHeaderSize)
        return eInvalidArg;
    // A zero header tells a reader of a memory image that the block is being changed.
    std::fill_n(block_.begin(), kHeaderSize, std::uint8_t{0});
    const std::size_t new_size = std::size_t{kHeaderSize} + capacity;
    if (block_.size() < new_size) {
        try {
            // The new vector is zero-filled, so the added text area starts out as zeros. After the
            // swap the block has a new address, and pointers into the old one are dead.
            std::vector<std::uint8_t> grown(new_size);
            std::copy(block_.begin(), block_.end(), grown.begin());
            block_.swap(grown);
        } catch (const std::bad_alloc&) {
            // Capacity, position and text are still the old ones; only the zeroed header has to be
            // restored.
            WriteHeader();
            return eOutOfMemory;
        } catch (const std::length_error&) {  // larger than a vector can ever be
            WriteHeader();
            return eOutOfMemory;
        }
    }
    // This must come before the resize, which would otherwise cut off the newest text. Shrinking
    // to 60 at position 80 keeps the last 30 bytes.
    if (capacity < position_)
        KeepNewest(capacity / 2, capacity);
    capacity_ = capacity;
    block_.resize(new_size);
    WriteHeader();
    WriteEndMarker();
    return sOk;
}

void TraceMemoryBlock::WriteHeader()
{
    std::uint8_t* header = block_.data();
    StoreLittleEndian(header, static_cast<std::uint64_t>(static_cast<std::int64_t>(
                                  reinterpret_cast<std::intptr_t>(owner_))),
                      8);
    std::copy(kScrambledMarker.begin(), kScrambledMarker.end(), header + kMarkerOffset);
    StoreLittleEndian(header + kValueOffset, ScrambledValue(), 4);
}

void TraceMemoryBlock::WriteEndMarker()
{
    // The marker takes 13 bytes with its zero and is cut short when less room is left; in a full
    // area none of it is written. position_ does not count it, so the next line overwrites it.
    const std::size_t room = capacity_ - position_;
    std::memcpy(text_area() + position_, kEndMarker, std::min(sizeof kEndMarker, room));
}

void TraceMemoryBlock::KeepNewest(std::uint32_t keep, std::uint32_t zero_to)
{
    // Needs keep <= position_ and keep <= zero_to. The ranges can overlap, hence memmove. The cut
    // is by bytes, so the oldest line kept may have lost its start. Zeroing the rest removes stale
    // text and the old end marker.
    char* text = text_area();
    std::memmove(text, text + position_ - keep, keep);
    position_ = keep;
    std::memset(text + keep, 0, zero_to - keep);
}

}  // namespace orx::trace_detail
