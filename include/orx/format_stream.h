// 8-bit text formatting straight into a trace record that the tracer hands out and grows, with the
// formatting state of a standard output stream (flags, width, fill).
//
// Writers are overloads of operator<<(FormatStream&, operand). A type gets a writer by declaring
// such an overload beside itself (found by argument-dependent lookup) or in orx::text; trace
// expressions (format_chain.h) then take operands of that type as they are, by address. The
// framework exceptions add theirs that way, writing their display text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ios>

#include "orx/itracer.h"
#include "orx/string_fwd.h"

namespace orx::text {

// A standard stream manipulator such as std::hex, taken as an operand.
using IosManipulator = std::ios_base& (*)(std::ios_base&);

class FormatStream {
public:
    // The values of the standard stream flags, so that the standard manipulators map one to one.
    static constexpr std::uint32_t kDecimal = 0x0002;
    static constexpr std::uint32_t kFixed = 0x0004;
    static constexpr std::uint32_t kHexadecimal = 0x0008;
    static constexpr std::uint32_t kInternal = 0x0010;
    static constexpr std::uint32_t kLeft = 0x0020;
    static constexpr std::uint32_t kOctal = 0x0040;
    static constexpr std::uint32_t kRight = 0x0080;
    static constexpr std::uint32_t kScientific = 0x0100;
    static constexpr std::uint32_t kShowBase = 0x0200;
    static constexpr std::uint32_t kSkipWhiteSpace = 0x1000;
    static constexpr std::uint32_t kBaseMask = kDecimal | kHexadecimal | kOctal;
    static constexpr std::uint32_t kAdjustMask = kInternal | kLeft | kRight;

    // `buffer` is a record of `capacity` bytes from `sink`'s AllocMessage (or null); the stream
    // grows it through the same sink and leaves it to the caller, which takes buffer() and
    // position() at the end.
    FormatStream(ITracer* sink, char* buffer, std::uint32_t capacity);
    FormatStream(const FormatStream&) = delete;
    FormatStream& operator=(const FormatStream&) = delete;

    // Writes prefix and body, padded with the fill character up to the width: before the prefix
    // (right adjustment, the default), between prefix and body (internal) or after the body
    // (left). Then the width is 0.
    void WritePadded(const char* prefix, std::size_t prefix_length, const char* body,
                     std::size_t body_length);
    // Writes `count` fill characters.
    void AppendFill(std::size_t count);

    // The record; null after a growth failed until a later write obtains a fresh one.
    char* buffer() const { return buffer_; }
    // Bytes written so far; the record holds no terminating zero.
    std::uint32_t position() const { return position_; }
    std::uint32_t capacity() const { return capacity_; }

    std::uint32_t flags() const { return flags_; }
    void set_flags(std::uint32_t flags) { flags_ = flags; }
    // Kept for floating-point writers; the integer and text writers ignore it.
    std::int32_t precision() const { return precision_; }
    void set_precision(std::int32_t precision) { precision_ = precision; }
    // Minimum field width of the next write only.
    std::int32_t width() const { return width_; }
    void set_width(std::int32_t width) { width_ = width; }
    char fill() const { return fill_; }
    void set_fill(char fill) { fill_ = fill; }

    // 16 or 8 when the base bits are exactly hexadecimal or octal, else 10.
    unsigned base() const;

private:
    // Makes room for `count` more bytes at the position; false when the write is to be dropped.
    bool Reserve(std::size_t count);
    void Append(const char* bytes, std::size_t count);

    ITracer* sink_;
    char* buffer_;
    std::uint32_t capacity_;
    std::uint32_t position_ = 0;
    std::uint32_t flags_ = kSkipWhiteSpace | kDecimal;
    std::int32_t precision_ = 6;
    std::int32_t width_ = 0;
    char fill_ = ' ';
};

// The text as it is; a null pointer writes "(null)".
FormatStream& operator<<(FormatStream& stream, const char* text);
// Every unit of the string as it is, zero units included.
FormatStream& operator<<(FormatStream& stream, const string8_t& text);
// In base 10 a negative value is "-" and its magnitude; in bases 16 and 8 the 32-bit pattern.
FormatStream& operator<<(FormatStream& stream, std::int32_t value);
FormatStream& operator<<(FormatStream& stream, std::uint32_t value);
// showbase, internal, left, right, dec, hex, oct, fixed and scientific change the flags as they
// change a standard stream's; any other manipulator does nothing.
FormatStream& operator<<(FormatStream& stream, IosManipulator manipulator);
// There is no character writer: a char would otherwise be promoted and written as its code.
FormatStream& operator<<(FormatStream& stream, char) = delete;

}  // namespace orx::text
