/*
 * Turns text and 32-bit integers into characters in a buffer that is either fixed or grown through
 * an ITracer sink. The text and integer operators hand what they show to WritePadded, which adds
 * fill up to the width and appends the parts in order. An append first asks Reserve for room, and
 * a part that gets none is dropped whole, with no error to the caller. Manipulators touch only the
 * flags, which hold for later values, while the next value written uses up the width.
 */
#include "orx/format_stream.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <limits>

#include "orx/basic_string.h"

namespace orx::text {

namespace {

constexpr std::uint32_t kMaxSize = std::numeric_limits<std::uint32_t>::max();

// An existing record grows whatever the level; after a failed growth the record is gone, and a
// fresh one is asked at the most verbose level, so it comes only from a tracer that takes all.
constexpr std::uint32_t kGrowthLevel = kTraceAny;

constexpr char kDigits[] = "0123456789abcdef";
constexpr char kNullText[] = "(null)";

// The lowest digit comes out first, so the array is filled from its end backwards. The loop body
// runs once even for 0, which therefore shows as a digit. The sign or base mark stays apart from
// the digits so that internal adjustment can put fill between them.
void WriteInteger(FormatStream& stream, std::uint32_t magnitude, bool negative)
{
    const unsigned base = stream.base();
    char digits[11];  // 32 bits in octal
    char* first = std::end(digits);
    do {
        *--first = kDigits[magnitude % base];
        magnitude /= base;
    } while (magnitude != 0);

    const char* prefix = "";
    if (negative)
        prefix = "-";
    else if ((stream.flags() & FormatStream::kShowBase) != 0)
        prefix = base == 16 ? "0x" : base == 8 ? "0" : "";
    stream.WritePadded(prefix, std::strlen(prefix), first,
                       static_cast<std::size_t>(std::end(digits) - first));
}

struct ManipulatorEffect {
    IosManipulator manipulator;
    std::uint32_t cleared;
    std::uint32_t set;
};

// Clearing the rest of a group before setting the new choice keeps one base or adjustment in
// force; showbase stands alone and clears nothing.
const ManipulatorEffect kManipulatorEffects[] = {
    {std::showbase, 0, FormatStream::kShowBase},
    {std::internal, FormatStream::kAdjustMask, FormatStream::kInternal},
    {std::left, FormatStream::kAdjustMask, FormatStream::kLeft},
    {std::right, FormatStream::kAdjustMask, FormatStream::kRight},
    {std::dec, FormatStream::kBaseMask, FormatStream::kDecimal},
    {std::hex, FormatStream::kBaseMask, FormatStream::kHexadecimal},
    {std::oct, FormatStream::kBaseMask, FormatStream::kOctal},
    {std::fixed, FormatStream::kScientific, FormatStream::kFixed},
    {std::scientific, FormatStream::kFixed, FormatStream::kScientific},
};

}  // namespace

// A null buffer counts as capacity 0, so the first append has to go through the sink.
FormatStream::FormatStream(ITracer* sink, char* buffer, std::uint32_t capacity)
    : sink_(sink), buffer_(buffer), capacity_(buffer ? capacity : 0)
{
    // The record layout of the 32-bit target.
    static_assert(sizeof(void*) != 4 || sizeof(FormatStream) == 32);
    static_assert(sizeof(void*) != 4 || offsetof(FormatStream, buffer_) == 4);
    static_assert(sizeof(void*) != 4 || offsetof(FormatStream, capacity_) == 8);
    static_assert(sizeof(void*) != 4 || offsetof(FormatStream, position_) == 12);
    static_assert(sizeof(void*) != 4 || offsetof(FormatStream, flags_) == 16);
    static_assert(sizeof(void*) != 4 || offsetof(FormatStream, precision_) == 20);
    static_assert(sizeof(void*) != 4 || offsetof(FormatStream, width_) == 24);
    static_assert(sizeof(void*) != 4 || offsetof(FormatStream, fill_) == 28);
}

unsigned FormatStream::base() const
{
    switch (flags_ & kBaseMask) {
    case kHexadecimal:
        return 16;
    case kOctal:
        return 8;
    default:
        return 10;
    }
}

bool FormatStream::Reserve(std::size_t count)
{
    if (count > kMaxSize - position_)
        return false;  // the position would pass 32 bits
    const std::uint32_t needed = position_ + static_cast<std::uint32_t>(count);
    if (needed <= capacity_)
        return true;
    if (!sink_)
        return false;
    // Doubled in 64 bits so that it cannot wrap, then raised to the need and capped. With capacity
    // 16 and position 10, a count of 10 needs 20 and asks for 32; a count of 40 asks for 50.
    const std::uint64_t doubled = std::uint64_t{capacity_} * 2;
    const auto grown = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(std::max<std::uint64_t>(doubled, needed), kMaxSize));
    if (Failed(sink_->AllocMessage(kGrowthLevel, &buffer_, grown)) || !buffer_) {
        // The tracer has released the record; what was written is lost.
        position_ = 0;
        // With capacity 0 the next non-empty append asks the sink again, for exactly the bytes it
        // needs.
        capacity_ = 0;
        return false;
    }
    capacity_ = grown;
    return true;
}

void FormatStream::Append(const char* bytes, std::size_t count)
{
    if (count == 0 || !Reserve(count))
        return;
    std::memcpy(buffer_ + position_, bytes, count);
    position_ += static_cast<std::uint32_t>(count);
}

void FormatStream::AppendFill(std::size_t count)
{
    if (count == 0 || !Reserve(count))
        return;
    std::memset(buffer_ + position_, fill_, count);
    position_ += static_cast<std::uint32_t>(count);
}

// With width 8, prefix "0x" and body "ff" there are 4 fill characters: internal puts them after
// "0x", left puts them last, and otherwise they come first. Text longer than the width is not cut.
void FormatStream::WritePadded(const char* prefix, std::size_t prefix_length, const char* body,
                               std::size_t body_length)
{
    const std::size_t text_length = prefix_length + body_length;
    const std::size_t padding =
        width_ > 0 && text_length < static_cast<std::size_t>(width_)
            ? static_cast<std::size_t>(width_) - text_length
            : 0;
    const std::uint32_t adjustment = flags_ & kAdjustMask;
    const std::size_t between = adjustment == kInternal ? padding : 0;
    const std::size_t after = adjustment == kLeft ? padding : 0;
    const std::size_t before = padding - between - after;

    // Each part grows the record on its own; a dropped part does not stop the others.
    AppendFill(before);
    Append(prefix, prefix_length);
    AppendFill(between);
    Append(body, body_length);
    AppendFill(after);
    width_ = 0;
}

FormatStream& operator<<(FormatStream& stream, const char* text)
{
    const char* shown = text ? text : kNullText;
    stream.WritePadded("", 0, shown, std::strlen(shown));
    return stream;
}

FormatStream& operator<<(FormatStream& stream, const string8_t& text)
{
    stream.WritePadded("", 0, text.data(), text.length());
    return stream;
}

FormatStream& operator<<(FormatStream& stream, std::int32_t value)
{
    // Only base 10 shows a sign; in base 16, -1 shows as ffffffff. Negating as unsigned also
    // covers the smallest value, whose magnitude 2147483648 does not fit in int32_t.
    if (value < 0 && stream.base() == 10)
        WriteInteger(stream, 0u - static_cast<std::uint32_t>(value), true);
    else
        WriteInteger(stream, static_cast<std::uint32_t>(value), false);
    return stream;
}

FormatStream& operator<<(FormatStream& stream, std::uint32_t value)
{
    WriteInteger(stream, value, false);
    return stream;
}

FormatStream& operator<<(FormatStream& stream, IosManipulator manipulator)
{
    // A manipulator that is not in the table leaves the flags as they are.
    for (const ManipulatorEffect& effect : kManipulatorEffects) {
        if (effect.manipulator == manipulator) {
            stream.set_flags((stream.flags() & ~effect.cleared) | effect.set);
            break;
        }
    }
    return stream;
}

}  // namespace orx::text
