// Conversions between the framework's UTF-16 text and the other forms text comes in: the C
// library's current multibyte encoding (the host program's LC_CTYPE locale), UTF-8, and wide
// constants (32-bit code points); the decoding of UTF-8 and UTF-16 into code points; and the
// field formatting that builds UTF-16 texts.
//
// Conversions into a framework string or code-point vector write from a start index on and leave
// it exactly index + converted length long: a longer one is cut, a shorter one grows with zero
// units up to the index, and index 0 replaces the whole content. They report failures by result
// code: eInvalidArg for input they cannot convert (the output is then unchanged), eOutOfMemory
// when the output cannot grow (it keeps its old content).
//
// A code point above 0xFFFF is written as the two units 0xD7C0 + (c >> 10) and
// 0xDC00 + (c & 0x3FF); a high unit directly followed by a low unit is read back as one code
// point, and any other surrogate unit as a code point of its own value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "orx/basic_string.h"
#include "orx/result_codes.h"
#include "orx/vector_fwd.h"

namespace orx::text {

// Locale text -> UTF-16, one character at a time with a fresh conversion state (stateful
// multibyte encodings are not supported). A zero byte becomes a zero unit.
result_t LocalToUtf16(const char* begin, const char* end, string_t& out, std::uint32_t index);

// A zero-terminated locale text (null: empty) as a new UTF-16 string without allocator;
// std::bad_cast when it cannot be converted.
string_t Utf16FromLocal(const char* text);
string_t Utf16FromStdString(const std::string& text);

// UTF-16 -> locale text; eInvalidArg when the locale cannot encode a character.
result_t Utf16ToLocal(const char16_t* begin, const char16_t* end, string8_t& out,
                      std::uint32_t index);

// Strict UTF-8 -> UTF-16: eInvalidArg for a bad lead byte, a truncated sequence or a code point
// above 0x10FFFF. Continuation bytes are taken by their low six bits without further checks,
// and overlong forms and encoded surrogates decode as they stand: validate names and paths
// after this conversion, not before.
result_t Utf8ToUtf16(const char* begin, const char* end, string_t& out, std::uint32_t index);

// Lenient UTF-8 -> UTF-16 for input that must not stop a reader: every bad or cut-off sequence,
// and every four-byte one, becomes one "?". `out` needs room for one unit per input byte.
// Returns the number of units written.
std::uint32_t Utf8ToUtf16Replacing(const char* begin, const char* end, char16_t* out);

// Well-formed UTF-8 (RFC 3629: no overlong forms, no encoded surrogates, nothing above
// 0x10FFFF) -> UTF-16, appended to `out`, for text that is shown whatever it holds (exception
// messages): every byte that starts no well-formed sequence becomes one U+FFFD and decoding goes
// on at the next byte. Throws std::bad_alloc when `out` cannot grow (what was appended stays).
void AppendUtf8WithReplacement(const char* begin, const char* end, string_t& out);

// Well-formed UTF-8 -> code points: eInvalidArg for a byte that starts no character, a character
// cut off by the end or a following byte outside 0x80-0xBF, and also for an overlong form, an
// encoded surrogate or a value above 0x10FFFF, which would let a text pass for another (an
// overlong "/" or "#" in a URL).
result_t Utf8ToUtf32(const char* begin, const char* end, vector_t<char32_t>& out,
                     std::uint32_t index);

// The same decoding into the `room` code points at `out`, for callers with a buffer of their own:
// `written` takes the number of code points written. eInvalidArg as above, eOutOfSpace when the
// text holds more than `room` code points; what was written before either stays.
result_t Utf8ToUtf32Range(const char* begin, const char* end, char32_t* out, std::uint32_t room,
                          std::uint32_t& written);

// UTF-16 -> code points: a high surrogate must be followed by a low one, and the pair becomes one
// code point (else eInvalidArg); any other unit, a lone low surrogate included, is the code point
// of its own value.
result_t Utf16ToUtf32(const char16_t* begin, const char16_t* end, vector_t<char32_t>& out,
                      std::uint32_t index);

// UTF-16 -> UTF-8; a surrogate pair becomes one four-byte sequence, a lone surrogate three bytes.
result_t Utf16ToUtf8(const char16_t* begin, const char16_t* end, string8_t& out,
                     std::uint32_t index);

// UTF-16 -> UTF-8 into a standard string, which becomes exactly the converted text; the same
// encoding as Utf16ToUtf8. eOutOfMemory when the string cannot grow (it is then unchanged).
result_t Utf16ToUtf8StdString(const char16_t* begin, const char16_t* end, std::string& out);

// Wide text (code points) -> UTF-16 from `index` on. Every code point up to 0x10FFFF is written,
// those in the surrogate range as the single unit of their value; a code point above 0x10FFFF
// gives eInvalidArg before anything is written.
result_t WideToUtf16(const wchar_t* begin, const wchar_t* end, string_t& out, std::uint32_t index);

// The wide text as a new UTF-16 string without allocator; std::bad_cast when it holds a code
// point above 0x10FFFF, std::bad_alloc when memory runs out.
string_t Utf16FromWString(const std::wstring& text);

// Wide text -> UTF-16 into the units [out_begin, out_end) from `index` on, followed by a zero
// unit. eOutOfMemory when the output has no room (what fitted stays written), eInvalidArg for
// a code point above 0x10FFFF.
result_t WideToUtf16Range(const wchar_t* begin, const wchar_t* end, char16_t* out_begin,
                          char16_t* out_end, std::uint32_t index);

template <std::size_t N>
result_t WideToUtf16Array(const wchar_t* begin, const wchar_t* end, char16_t (&out)[N])
{
    return WideToUtf16Range(begin, end, out, out + N, 0);
}

enum class Alignment : std::int32_t {
    kLeft = -1,      // prefix, body, padding
    kInternal = 0,   // prefix, padding, body
    kRight = 1,      // padding, prefix, body
};

// How a field is written into a UTF-16 text.
struct FieldSpec {
    std::uint32_t width = 0;
    std::uint32_t base = 10;
    // -1 when not given; integer formatting ignores it.
    std::int32_t precision = -1;
    Alignment alignment = Alignment::kRight;
    // A code point; one above 0xFFFF writes no padding.
    std::uint32_t fill = u' ';
    bool show_base = false;
};

// Appends prefix and body padded with the fill to the width, as the alignment says (any
// alignment other than left and internal pads in front). Returns the units appended.
std::uint32_t AppendPadded(const FieldSpec& layout, std::u16string_view body,
                           std::u16string_view prefix, string_t& out);

// Appends `value` in the field's base (above 36: 36; below 2: 10), lower-case digits,
// with "0x" (base 16) or "0" (base 8) in front when show_base is set, padded as AppendPadded
// does. Returns the units appended.
std::uint32_t FormatUnsigned(std::uint32_t value, const FieldSpec& layout, string_t& out);

// The value of a hexadecimal digit ('0'-'9', 'a'-'f', 'A'-'F'), -1 for any other character.
int HexDigitValue(char c);

// The 8-bit twins, for 8-bit text. They read the layout's width, alignment, fill and show-base
// flag; the base comes as an argument and the precision is not read.

// Appends the fill character `count` times in the current locale's multibyte form; a fill
// whose form is not exactly one byte appends nothing (0), a fill of 0 appends zero bytes.
std::uint32_t AppendFill(string8_t& out, std::uint32_t count, std::uint32_t fill);

// Appends prefix and digits padded to the layout's width, as AppendPadded does. Returns the
// bytes appended.
std::uint32_t AppendPaddedNarrow(string8_t& out, const FieldSpec* layout, const char* digits,
                                 std::uint32_t digit_count, const char* prefix,
                                 std::uint32_t prefix_length);

// Appends `value` in `base` (above 36: 36; below 2: 10) with lower-case digits. Without a
// prefix of the caller's, show_base puts "0x" (base 16) or "0" (base 8) in front.
std::uint32_t AppendUnsigned(string8_t& out, const FieldSpec* layout, std::uint32_t value,
                             std::uint32_t base, const char* prefix = nullptr,
                             std::uint32_t prefix_length = 0);
std::uint32_t AppendUnsigned64(string8_t& out, const FieldSpec* layout, std::uint64_t value,
                               std::uint32_t base, const char* prefix = nullptr,
                               std::uint32_t prefix_length = 0);

}  // namespace orx::text
