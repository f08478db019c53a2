/*
 * Converts text between the locale's multibyte form, UTF-8, UTF-16, UTF-32 and wchar_t, and writes
 * unsigned numbers into padded fields. Conversions that size a library string or vector are
 * written as a walk that hands units to an emitter; ConvertInto runs it once to count and once to
 * write, so a walk must give the same units both times. Others write into memory the caller
 * provides or append to an existing text. UTF-8 input is decoded by more than one set of rules, so
 * the function chosen decides what is accepted.
 */
#include "orx/text_conversion.h"

#include <climits>
#include <cwchar>
#include <iterator>
#include <new>
#include <stdexcept>
#include <typeinfo>

#include "orx/vector.h"

namespace orx::text {

namespace {

constexpr std::uint32_t kMaxCodePoint = 0x10FFFF;
constexpr char16_t kReplacementCharacter = 0xFFFD;

bool IsHighSurrogate(std::uint32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(std::uint32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Emits one code point as one UTF-16 unit, or two above 0xFFFF.
template <class Emit>
void EmitUtf16(std::uint32_t c, Emit& emit)
{
    if (c > 0xFFFF) {
        // 0xD7C0 is 0xD800 less 0x40, which takes off the 0x10000 offset after the shift. For
        // 0x1F600 the shift gives 0x7D and the unit 0xD83D; the low ten bits, 0x200, give 0xDE00.
        emit(0xD7C0 + (c >> 10));
        emit(0xDC00 + (c & 0x3FF));
    } else {
        emit(c);
    }
}

// Reads one code point at p, joining a surrogate pair, and moves p past it.
std::uint32_t NextCodePoint(const char16_t*& p, const char16_t* end)
{
    const std::uint32_t unit = *p++;
    // The constant is (0xD800 << 10) + 0xDC00 - 0x10000, so one subtraction removes both surrogate
    // bases: 0xD83D and 0xDE00 give 0x360F400 + 0xDE00 - 0x35FDC00 = 0x1F600. A half without its
    // partner is returned as it stands, and the unit after it is left for the next call.
    if (IsHighSurrogate(unit) && p != end && IsLowSurrogate(*p))
        return (unit << 10) + *p++ - 0x35FDC00;
    return unit;
}

// The most units a conversion's output can hold.
template <class Unit>
constexpr std::uint64_t MaxUnitsOf(const basic_string_t<Unit>&)
{
    return basic_string_t<Unit>::kMaxLength;
}
constexpr std::uint64_t MaxUnitsOf(const vector_t<char32_t>&)
{
    return vector_t<char32_t>::kMaxSize;
}

// Sizes `out` to index + count, zero units filling any gap up to the index.
template <class Output>
bool ResizeForConversion(Output& out, std::uint32_t index, std::uint64_t count)
{
    // Summed in 64 bits, so a large index plus count cannot wrap and slip under the limit.
    const std::uint64_t length = std::uint64_t{index} + count;
    if (length > MaxUnitsOf(out))
        return false;
    try {
        out.resize(static_cast<std::uint32_t>(length));
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
    return true;
}

// Runs a conversion walk twice: once to count the units it produces, then, with `out` sized to
// index + count, to write them. The write pass never writes past the counted units, even if
// the current locale were changed between the passes.
template <class String, class Walk>
result_t ConvertInto(String& out, std::uint32_t index, Walk walk)
{
    // The counting pass does not touch out, so input refused here leaves it unchanged. The input
    // must not lie inside out, since the resize between the passes may move or overwrite it.
    std::uint64_t count = 0;
    auto counter = [&count](std::uint32_t) { ++count; };
    const result_t counted = walk(counter);
    if (Failed(counted))
        return counted;
    if (!ResizeForConversion(out, index, count))
        return eOutOfMemory;

    using Unit = typename String::value_type;
    Unit* at = out.data() + index;
    std::uint64_t written = 0;
    auto writer = [&](std::uint32_t unit) {
        if (written < count)
            at[written] = static_cast<Unit>(unit);
        // Counts even the units it drops, so that a write pass longer than the first is noticed as
        // well as a shorter one.
        ++written;
    };
    const result_t wrote = walk(writer);
    if (Failed(wrote))
        return wrote;
    return written == count ? sOk : eInvalidArg;
}

// Decodes one locale character at p into c and returns its byte count, or 0 when it cannot be
// decoded (or is above 0x10FFFF).
std::size_t DecodeLocal(const char* p, const char* end, std::uint32_t& c)
{
    const auto remaining = static_cast<std::size_t>(end - p);
    std::mbstate_t state{};
    wchar_t wide = 0;
    const std::size_t used = std::mbrtowc(&wide, p, remaining, &state);
    // -1 means an invalid sequence and -2 an incomplete one; 0 means a zero character, which the
    // caller has to handle before it calls here.
    if (used == static_cast<std::size_t>(-1) || used == static_cast<std::size_t>(-2) ||
        used == 0 || used > remaining)
        return 0;
    c = static_cast<std::uint32_t>(wide);
    return c > kMaxCodePoint ? 0 : used;
}

// Decodes one strict UTF-8 sequence at p into c and returns its byte count, or 0 for a bad
// lead byte, a missing byte or a code point above 0x10FFFF.
std::size_t DecodeUtf8(const unsigned char* p, const unsigned char* end, std::uint32_t& c)
{
    const std::uint32_t lead = *p;
    std::size_t follow = 0;
    if (lead < 0x80) {
        c = lead;
        return 1;
    }
    if ((lead & 0xE0) == 0xC0) {
        follow = 1;
        c = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        follow = 2;
        c = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        follow = 3;
        c = lead & 0x07;
    } else {
        return 0;
    }
    // The lead counts among the remaining bytes, so a sequence with two following bytes needs
    // three: with 3 left, 3 <= 2 is false and decoding goes on.
    if (static_cast<std::size_t>(end - p) <= follow)
        return 0;
    for (std::size_t i = 1; i <= follow; ++i)
        c = (c << 6) | (p[i] & 0x3F);
    return c > kMaxCodePoint ? 0 : follow + 1;
}

// The lead byte carries the length and the top bits, each following byte six more bits under 0x80.
// 0x20AC takes the three-byte branch and becomes 0xE2, 0x82, 0xAC.
template <class Emit>
void EmitUtf8(std::uint32_t c, Emit& emit)
{
    if (c < 0x80) {
        emit(c);
    } else if (c < 0x800) {
        emit(0xC0 | (c >> 6));
        emit(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        emit(0xE0 | (c >> 12));
        emit(0x80 | ((c >> 6) & 0x3F));
        emit(0x80 | (c & 0x3F));
    } else {
        emit(0xF0 | (c >> 18));
        emit(0x80 | ((c >> 12) & 0x3F));
        emit(0x80 | ((c >> 6) & 0x3F));
        emit(0x80 | (c & 0x3F));
    }
}

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The length of the well-formed UTF-8 sequence at p (RFC 3629: no overlong forms, no encoded
// surrogates, nothing above U+10FFFF) and its code point, or 0 when p starts none.
std::size_t DecodeWellFormedUtf8(const unsigned char* p, const unsigned char* end,
                                 std::uint32_t& c)
{
    const std::uint32_t lead = *p;
    if (lead < 0x80) {
        c = lead;
        return 1;
    }
    std::size_t length = 0;
    std::uint32_t minimum = 0;
    // 0xC0 and 0xC1 are left out because they could only begin overlong forms of values below
    // 0x80. For 0xC3 0xA9 the lead gives 3, and (3 << 6) | 0x29 is 0xE9.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        minimum = 0x80;
        c = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        minimum = 0x800;
        c = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        minimum = 0x10000;
        c = lead & 0x07;
    } else {
        return 0;
    }
    if (static_cast<std::size_t>(end - p) < length)
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if (!IsContinuation(p[i]))
            return 0;
        c = (c << 6) | (p[i] & 0x3F);
    }
    // The lead alone does not settle every case: 0xE0 0x80 0x80 decodes to 0, below its minimum of
    // 0x800, and 0xF4 0x90 0x80 0x80 to 0x110000, above the limit.
    const bool surrogate = c >= 0xD800 && c <= 0xDFFF;
    if (c < minimum || c > kMaxCodePoint || surrogate)
        return 0;
    return length;
}

// Hands every code point of the UTF-8 text that `decode` reads to `put`; eInvalidArg at the first
// sequence it refuses.
template <class Decode, class Put>
result_t ForEachUtf8CodePoint(const char* begin, const char* end, Decode decode, Put put)
{
    // Read as unsigned bytes, since a plain char may be negative from 0x80 up and the decoders'
    // range tests would fail.
    const auto* last = reinterpret_cast<const unsigned char*>(end);
    for (const auto* p = reinterpret_cast<const unsigned char*>(begin); p != last;) {
        std::uint32_t c = 0;
        const std::size_t used = decode(p, last, c);
        if (used == 0)
            return eInvalidArg;
        put(c);
        p += used;
    }
    return sOk;
}

// Base 2 of a 64-bit value needs the most digits.
constexpr std::size_t kMaxDigits = 64;

// A base of 0 or 1 has no digits; it is taken as decimal. Above 36 there are no more digits.
std::uint32_t UsableBase(std::uint32_t base) { return base < 2 ? 10 : (base > 36 ? 36 : base); }

// Writes the digits of `value` in front of `end`, most significant first; returns the first.
template <class Unit>
Unit* WriteDigits(std::uint64_t value, std::uint32_t base, Unit* end)
{
    static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    Unit* first = end;
    // The loop tests at its end so that 0 still yields one digit; 255 in base 16 writes f, then
    // another f in front of it. The base must be 2 to 36, which UsableBase ensures, and kMaxDigits
    // units in front of end are enough for it.
    do {
        *--first = static_cast<Unit>(kDigits[value % base]);
        value /= base;
    } while (value != 0);
    return first;
}

}  // namespace

result_t LocalToUtf16(const char* begin, const char* end, string_t& out, std::uint32_t index)
{
    return ConvertInto(out, index, [&](auto& emit) {
        for (const char* p = begin; p != end;) {
            // DecodeLocal returns 0 for a zero character as well as for a failure, so zeros inside
            // the text are passed on here.
            if (*p == 0) {
                emit(0);
                ++p;
                continue;
            }
            std::uint32_t c = 0;
            const std::size_t used = DecodeLocal(p, end, c);
            if (used == 0)
                return eInvalidArg;
            EmitUtf16(c, emit);
            p += used;
        }
        return sOk;
    });
}

// A failed conversion, running out of memory included, comes out as std::bad_cast.
string_t Utf16FromStdString(const std::string& text)
{
    string_t converted;
    if (Failed(LocalToUtf16(text.data(), text.data() + text.size(), converted, 0)))
        throw std::bad_cast();
    return converted;
}

string_t Utf16FromLocal(const char* text)
{
    string_t converted;
    // A null text gives a null end too, so the walk sees an empty range and the result is an empty
    // string.
    const char* end = text ? text + std::char_traits<char>::length(text) : text;
    if (Failed(LocalToUtf16(text, end, converted, 0)))
        throw std::bad_cast();
    return converted;
}

result_t Utf16ToLocal(const char16_t* begin, const char16_t* end, string8_t& out,
                      std::uint32_t index)
{
    return ConvertInto(out, index, [&](auto& emit) {
        char bytes[MB_LEN_MAX];
        for (const char16_t* p = begin; p != end;) {
            if (*p == 0) {
                emit(0);
                ++p;
                continue;
            }
            const std::uint32_t c = NextCodePoint(p, end);
            std::mbstate_t state{};
            const std::size_t used = std::wcrtomb(bytes, static_cast<wchar_t>(c), &state);
            if (used == static_cast<std::size_t>(-1) || used == 0)
                return eInvalidArg;
            for (std::size_t i = 0; i < used; ++i)
                emit(static_cast<unsigned char>(bytes[i]));
        }
        return sOk;
    });
}

result_t Utf8ToUtf16(const char* begin, const char* end, string_t& out, std::uint32_t index)
{
    return ConvertInto(out, index, [&](auto& emit) {
        return ForEachUtf8CodePoint(begin, end, DecodeUtf8,
                                    [&emit](std::uint32_t c) { EmitUtf16(c, emit); });
    });
}

result_t Utf8ToUtf32(const char* begin, const char* end, vector_t<char32_t>& out,
                     std::uint32_t index)
{
    return ConvertInto(out, index, [&](auto& emit) {
        // The emitter is passed on by value; that works because the counter and the writer hold
        // their totals by reference, so the copy updates the same ones.
        return ForEachUtf8CodePoint(begin, end, DecodeWellFormedUtf8, emit);
    });
}

result_t Utf8ToUtf32Range(const char* begin, const char* end, char32_t* out, std::uint32_t room,
                          std::uint32_t& written)
{
    written = 0;
    bool full = false;
    const result_t decoded = ForEachUtf8CodePoint(begin, end, DecodeWellFormedUtf8,
                                                  [&](std::uint32_t c) {
        // Decoding goes on when the room is used up, so a bad sequence further on still gives
        // eInvalidArg rather than eOutOfSpace. For "abc" and room 2, written ends at 2 with
        // eOutOfSpace.
        if (written == room) {
            full = true;
            return;
        }
        out[written++] = static_cast<char32_t>(c);
    });
    if (Failed(decoded))
        return decoded;
    return full ? eOutOfSpace : sOk;
}

result_t Utf16ToUtf32(const char16_t* begin, const char16_t* end, vector_t<char32_t>& out,
                      std::uint32_t index)
{
    return ConvertInto(out, index, [&](auto& emit) {
        for (const char16_t* p = begin; p != end;) {
            const std::uint32_t unit = *p++;
            if (!IsHighSurrogate(unit)) {
                emit(unit);
                continue;
            }
            // A high surrogate needs its low half right after it, also at the end of the text;
            // this walk refuses the unpaired half that NextCodePoint would return.
            if (p == end || !IsLowSurrogate(*p))
                return eInvalidArg;
            emit(0x10000 + ((unit - 0xD800) << 10) + (*p++ - 0xDC00u));
        }
        return sOk;
    });
}

// Each step reads at least one byte and writes exactly one unit, so room for as many units as
// there are input bytes is enough; the caller has to provide it. No closing zero is written, and
// the return value is the number of units.
std::uint32_t Utf8ToUtf16Replacing(const char* begin, const char* end, char16_t* out)
{
    const auto* p = reinterpret_cast<const unsigned char*>(begin);
    const auto* last = reinterpret_cast<const unsigned char*>(end);
    char16_t* at = out;
    while (p != last) {
        const std::uint32_t lead = *p;
        const auto remaining = static_cast<std::size_t>(last - p);
        if (lead < 0x80) {
            *at++ = static_cast<char16_t>(lead);
            ++p;
        } else if ((lead & 0xE0) == 0xC0 || (lead & 0xF0) == 0xE0) {
            const std::size_t follow = (lead & 0xE0) == 0xC0 ? 1 : 2;
            // A sequence cut off by the end of the text becomes a single "?", however many of its
            // bytes are there, and the walk ends.
            if (remaining <= follow) {
                *at++ = u'?';
                break;
            }
            std::uint32_t c = lead & (follow == 1 ? 0x1F : 0x0F);
            for (std::size_t i = 1; i <= follow; ++i)
                c = (c << 6) | (p[i] & 0x3F);
            *at++ = static_cast<char16_t>(c);
            p += follow + 1;
        } else {
            // A stray continuation byte or a lead of a form this decoder does not take: the
            // continuation bytes after it belong to the same "?".
            ++p;
            while (p != last && IsContinuation(*p))
                ++p;
            *at++ = u'?';
        }
    }
    return static_cast<std::uint32_t>(at - out);
}

void AppendUtf8WithReplacement(const char* begin, const char* end, string_t& out)
{
    const auto* p = reinterpret_cast<const unsigned char*>(begin);
    const auto* last = reinterpret_cast<const unsigned char*>(end);
    auto emit = [&out](std::uint32_t unit) { out.push_back(static_cast<char16_t>(unit)); };
    while (p != last) {
        std::uint32_t c = 0;
        const std::size_t length = DecodeWellFormedUtf8(p, last, c);
        if (length == 0) {
            out.push_back(kReplacementCharacter);
            // Moves on by one byte only, so a good sequence right after a bad byte is still found;
            // a cut-off 0xE2 0x82 gives two replacement characters.
            ++p;
            continue;
        }
        EmitUtf16(c, emit);
        p += length;
    }
}

result_t Utf16ToUtf8(const char16_t* begin, const char16_t* end, string8_t& out,
                     std::uint32_t index)
{
    return ConvertInto(out, index, [&](auto& emit) {
        for (const char16_t* p = begin; p != end;)
            EmitUtf8(NextCodePoint(p, end), emit);
        return sOk;
    });
}

result_t Utf16ToUtf8StdString(const char16_t* begin, const char16_t* end, std::string& out)
{
    // Counted first so that one reserve covers the whole text and the appends below need no
    // further allocation.
    std::size_t count = 0;
    auto counter = [&count](std::uint32_t) { ++count; };
    for (const char16_t* p = begin; p != end;)
        EmitUtf8(NextCodePoint(p, end), counter);

    std::string converted;
    try {
        converted.reserve(count);
    } catch (const std::bad_alloc&) {
        return eOutOfMemory;
    } catch (const std::length_error&) {
        return eOutOfMemory;
    }
    auto writer = [&converted](std::uint32_t byte) {
        converted.push_back(static_cast<char>(byte));
    };
    for (const char16_t* p = begin; p != end;)
        EmitUtf8(NextCodePoint(p, end), writer);
    // out changes only here, so it keeps its old text when memory runs out.
    out.swap(converted);
    return sOk;
}

result_t WideToUtf16(const wchar_t* begin, const wchar_t* end, string_t& out, std::uint32_t index)
{
    return ConvertInto(out, index, [&](auto& emit) {
        for (const wchar_t* p = begin; p != end; ++p) {
            const auto c = static_cast<std::uint32_t>(*p);
            // Viewed as unsigned, a negative wchar_t is a huge value and is refused as well.
            if (c > kMaxCodePoint)
                return eInvalidArg;
            EmitUtf16(c, emit);
        }
        return sOk;
    });
}

string_t Utf16FromWString(const std::wstring& text)
{
    string_t converted;
    const result_t result =
        WideToUtf16(text.data(), text.data() + text.size(), converted, 0);
    // Running out of memory keeps its own exception here, unlike in Utf16FromStdString; what
    // remains is a value above kMaxCodePoint.
    if (result == eOutOfMemory)
        throw std::bad_alloc();
    if (Failed(result))
        throw std::bad_cast();
    return converted;
}

result_t WideToUtf16Range(const wchar_t* begin, const wchar_t* end, char16_t* out_begin,
                          char16_t* out_end, std::uint32_t index)
{
    const auto count = static_cast<std::size_t>(out_end - out_begin);
    // One unit is kept for the closing zero, so the index must be below the count. With 8 units
    // and index 3, room is 8 - 3 - 1 = 4.
    if (index >= count)
        return eOutOfMemory;
    std::size_t room = count - index - 1;
    char16_t* at = out_begin + index;
    for (const wchar_t* p = begin; p != end; ++p) {
        const auto c = static_cast<std::uint32_t>(*p);
        if (c > kMaxCodePoint)
            return eInvalidArg;
        const std::size_t needed = c > 0xFFFF ? 2 : 1;
        // Checked for the whole code point, so a surrogate pair is never split. On this return the
        // units before it are already written, but no closing zero.
        if (room < needed)
            return eOutOfMemory;
        auto store = [&at](std::uint32_t unit) { *at++ = static_cast<char16_t>(unit); };
        EmitUtf16(c, store);
        room -= needed;
    }
    *at = 0;
    return sOk;
}

std::uint32_t AppendPadded(const FieldSpec& layout, std::u16string_view body,
                           std::u16string_view prefix, string_t& out)
{
    const std::uint64_t used = std::uint64_t{prefix.size()} + body.size();
    // Compared first, because the unsigned difference would wrap when the text is wider than the
    // field; the text is then written in full.
    const std::uint64_t padding = layout.width > used ? layout.width - used : 0;
    // A fill above 0xFFFF does not fit one unit, so the field goes unpadded and total leaves the
    // padding out.
    const std::uint64_t fill_units = layout.fill <= 0xFFFF ? padding : 0;
    const std::uint64_t total = used + fill_units;
    if (total > string_t::kMaxLength)
        throw std::length_error("orx::basic_string_t::reserve_extra()");

    // One block for the whole field; a body or prefix read from `out` itself stays valid
    // until the field is written.
    PendingFree pending;
    out.reserve_extra(static_cast<std::uint32_t>(total), &pending);
    auto put = [&out](std::u16string_view part) {
        out.append(part.data(), static_cast<std::uint32_t>(part.size()));
    };
    auto pad = [&] { out.append(static_cast<std::uint32_t>(fill_units), char16_t(layout.fill)); };
    // With width 8, fill '0', prefix 0x and body ff, internal alignment gives 0x0000ff, left
    // alignment 0xff0000 and the default 00000xff.
    switch (layout.alignment) {
    case Alignment::kInternal:
        put(prefix);
        pad();
        put(body);
        break;
    case Alignment::kLeft:
        put(prefix);
        put(body);
        pad();
        break;
    default:
        pad();
        put(prefix);
        put(body);
        break;
    }
    return static_cast<std::uint32_t>(total);
}

std::uint32_t FormatUnsigned(std::uint32_t value, const FieldSpec& layout, string_t& out)
{
    const std::uint32_t base = UsableBase(layout.base);
    char16_t digits[kMaxDigits];
    const char16_t* first = WriteDigits(std::uint64_t{value}, base, std::end(digits));

    std::u16string_view prefix;
    // Tested against the base after UsableBase has mapped it. The value plays no part: 0 gets its
    // prefix too, as 0x0 in base 16.
    if (layout.show_base && base == 16)
        prefix = u"0x";
    else if (layout.show_base && base == 8)
        prefix = u"0";
    return AppendPadded(layout, {first, static_cast<std::size_t>(std::end(digits) - first)},
                        prefix, out);
}

int HexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::uint32_t AppendFill(string8_t& out, std::uint32_t count, std::uint32_t fill)
{
    char form[MB_LEN_MAX];
    std::mbstate_t state{};
    const std::size_t length = std::wcrtomb(form, static_cast<wchar_t>(fill), &state);
    // Only a fill that takes one byte in the current locale can be repeated; for a longer form, or
    // when the conversion fails, nothing is appended and 0 is returned.
    if (length != 1)
        return 0;
    out.append(count, form[0]);
    return count;
}

std::uint32_t AppendPaddedNarrow(string8_t& out, const FieldSpec* layout, const char* digits,
                                 std::uint32_t digit_count, const char* prefix,
                                 std::uint32_t prefix_length)
{
    const std::uint64_t used = std::uint64_t{digit_count} + prefix_length;
    const auto padding =
        static_cast<std::uint32_t>(layout->width > used ? layout->width - used : 0);
    std::uint32_t appended = 0;
    auto put = [&](const char* part, std::uint32_t length) {
        out.append(part, length);
        appended += length;
    };
    // Adds what AppendFill reports rather than the padding wanted, so the returned count stays
    // that of the bytes appended.
    auto pad = [&] { appended += AppendFill(out, padding, layout->fill); };
    switch (layout->alignment) {
    case Alignment::kInternal:
        put(prefix, prefix_length);
        pad();
        put(digits, digit_count);
        break;
    case Alignment::kLeft:
        put(prefix, prefix_length);
        put(digits, digit_count);
        pad();
        break;
    default:
        pad();
        put(prefix, prefix_length);
        put(digits, digit_count);
        break;
    }
    return appended;
}

std::uint32_t AppendUnsigned64(string8_t& out, const FieldSpec* layout, std::uint64_t value,
                               std::uint32_t base, const char* prefix,
                               std::uint32_t prefix_length)
{
    base = UsableBase(base);
    char digits[kMaxDigits];
    const char* first = WriteDigits(value, base, std::end(digits));
    // A prefix from the caller takes precedence; show_base fills one in only when there is none.
    // The base comes from the argument, not from the layout.
    if (prefix_length == 0 && layout->show_base) {
        if (base == 16)
            prefix = "0x", prefix_length = 2;
        else if (base == 8)
            prefix = "0", prefix_length = 1;
    }
    return AppendPaddedNarrow(out, layout, first,
                              static_cast<std::uint32_t>(std::end(digits) - first), prefix,
                              prefix_length);
}

std::uint32_t AppendUnsigned(string8_t& out, const FieldSpec* layout, std::uint32_t value,
                             std::uint32_t base, const char* prefix, std::uint32_t prefix_length)
{
    return AppendUnsigned64(out, layout, value, base, prefix, prefix_length);
}

}  // namespace orx::text
