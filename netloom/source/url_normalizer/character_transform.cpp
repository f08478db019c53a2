/*
 * Copies the segments of a URL part into one buffer, code point by code point, choosing at each
 * position between the plus and space rule, an escape run and plain case mapping.
 * TransformSegments settles the flags once for the whole part, then hands each segment to one of
 * two instances of the same loop, with or without lowering. An escape run is judged as a whole: it
 * either becomes one character or is copied still encoded. Lowering reads CaseMapTable and
 * ModuleLocale, which must be set up beforehand.
 */
#include "netloom/source/url_normalizer/character_transform.h"

#include <cstring>
#include <locale>

#include "netloom/source/url_normalizer/case_map_table.h"
#include "netloom/source/url_normalizer/code_point_rules.h"
#include "netloom/source/url_normalizer/url_static_tables.h"

namespace UrlNorm {

namespace {

// The UTF-8 sequence that a lead byte starts: its length in bytes, the payload bits of the lead,
// and the smallest value that needs that many bytes. Length 0: no lead byte.
struct Utf8Lead {
    std::uint32_t bytes;
    std::uint32_t payload;
    std::uint32_t smallest;
};

Utf8Lead ReadUtf8Lead(unsigned char b)
{
    if (b < 0x80)
        return {1, b, 0};
    if ((b & 0xE0) == 0xC0)
        return {2, b & 0x1Fu, 0x80};
    if ((b & 0xF0) == 0xE0)
        return {3, b & 0x0Fu, 0x800};
    if ((b & 0xF8) == 0xF0)
        return {4, b & 0x07u, 0x10000};
    // Continuation bytes (0x80 to 0xBF) and 0xF8 upwards start no sequence.
    return {0, 0, 0};
}

// A decoded byte that may stand for itself: printable, not one of the characters that give
// escapes, parameters and fragments their meaning, and with `keep_reserved` not reserved.
bool MayDecodeByte(unsigned char b, bool keep_reserved)
{
    // The range test comes first because strchr also matches the terminating zero, so a zero byte
    // would count as found.
    if (b < 0x20 || b > 0x7E || std::strchr("#%&=?", b))
        return false;
    // ReservedEscapeTable ends at 0x5D (index 61), so larger bytes must be let through before it
    // is indexed.
    return !keep_reserved || b > 0x5D || ReservedEscapeTable[b - 0x20] != 0;
}

// The lower-case form: the case table below 0x10000, the module locale beyond it.
char32_t LowerCodePoint(char32_t c)
{
    if (c < 0x10000)
        return static_cast<char32_t>(ToLowerCodePoint(c));
    const auto& ctype = std::use_facet<std::ctype<wchar_t>>(*ModuleLocale);
    return static_cast<char32_t>(ctype.tolower(static_cast<wchar_t>(c)));
}

// The case of one segment's characters: ASCII ones, most of every URL, straight from the first
// entries of the case table.
template <bool kLowerCase>
class CaseMapping {
public:
    char32_t operator()(char32_t c) const
    {
        if constexpr (kLowerCase)
            return c < 0x80 ? static_cast<char32_t>(ascii_[c]) : LowerCodePoint(c);
        else
            return c;
    }

private:
    // Indexing by the code point itself works because the table's first range starts at 0. Without
    // lowering the pointer stays null and is never read.
    const std::uint32_t* ascii_ = kLowerCase ? CaseMapTable->data() : nullptr;
};

void AppendSpaceEscape(CodePointBuffer& out)
{
    out.push_back(U'%');
    out.push_back(U'2');
    out.push_back(U'0');
}

template <bool kLowerCase>
bool TransformSegment(CodePointView segment, CodePointBuffer& out, TransformMode mode,
                      bool decode, bool keep_reserved)
{
    if (!segment.data || segment.length == 0)
        return false;
    const CaseMapping<kLowerCase> mapped_case;
    const char32_t* p = segment.data;
    const char32_t* const end = p + segment.length;
    while (p != end) {
        const char32_t c = *p;
        if (c == U'+') {
            if (mode == TransformMode::kSpaceAsEscape)
                AppendSpaceEscape(out);
            else
                out.push_back(mode == TransformMode::kPlusAsSpace ? U' ' : U'+');
            ++p;
        } else if (c == U' ') {
            if (mode == TransformMode::kSpaceAsEscape)
                AppendSpaceEscape(out);
            else
                out.push_back(U' ');
            ++p;
        } else if (c == U'%' && decode) {
            std::uint32_t consumed = 0;
            std::uint16_t unit = 0;
            if (DecodeUtf8Escapes(p, static_cast<std::uint32_t>(end - p), keep_reserved, consumed,
                                  unit)) {
                // The case mapping follows the decoding, so "%41" comes out as "a" when lowering.
                out.push_back(mapped_case(unit));
            } else {
                // The hexadecimal digits are lowered with the rest: "%2F" that stays encoded
                // becomes "%2f".
                for (std::uint32_t i = 0; i < consumed; ++i)
                    out.push_back(p[i] == U'%' ? U'%' : mapped_case(p[i]));
            }
            // Every path of DecodeUtf8Escapes sets consumed to at least 1 and at most what is
            // left, so the loop advances and cannot step over the end.
            p += consumed;
        } else {
            out.push_back(mapped_case(c));
            ++p;
        }
    }
    return true;
}

TransformMode ModeOf(UrlPartKind kind, NormalizationFlags flags, bool decoding)
{
    if (!decoding || (kind != UrlPartKind::Path && kind != UrlPartKind::Query))
        return TransformMode::kKeep;
    // PlusAsSpace wins when both flags are set.
    if (flags & PlusAsSpace)
        return TransformMode::kPlusAsSpace;
    if (flags & SpaceAsEscape)
        return TransformMode::kSpaceAsEscape;
    return TransformMode::kKeep;
}

}  // namespace

bool DecodeEscape(const char32_t* p, std::uint32_t available, unsigned char& byte)
{
    // Both digits must be below 0x80 before they index HexDigitTable; an entry above 15 marks a
    // character that is no digit. "%2F" gives 16 * 2 + 15 = 47.
    if (available <= 2 || p[0] != U'%' || p[1] > 0x7F || p[2] > 0x7F)
        return false;
    const unsigned char high = HexDigitTable[p[1]];
    const unsigned char low = HexDigitTable[p[2]];
    if (high > 15 || low > 15)
        return false;
    byte = static_cast<unsigned char>(16 * high + low);
    return true;
}

bool DecodeUtf8Escapes(const char32_t* p, std::uint32_t available, bool keep_reserved,
                       std::uint32_t& consumed, std::uint16_t& unit)
{
    unsigned char lead = 0;
    if (!DecodeEscape(p, available, lead)) {
        consumed = 1;
        return false;
    }
    const Utf8Lead sequence = ReadUtf8Lead(lead);
    if (sequence.bytes == 0) {
        consumed = 3;
        return false;
    }
    const std::uint32_t needed = 3 * sequence.bytes;
    if (available < needed) {
        // A cut-off run takes everything left: "%E2%82" needs 9 code points and has 6, so all 6
        // stay encoded.
        consumed = available;
        return false;
    }
    // Set before the remaining checks, so that a run refused below is still copied at its full
    // length.
    consumed = needed;
    // Values from 0x10000 up would not fit the 16-bit unit.
    if (sequence.bytes == 4)
        return false;
    if (sequence.bytes == 1) {
        if (!MayDecodeByte(lead, keep_reserved))
            return false;
        unit = lead;
        return true;
    }
    std::uint32_t value = sequence.payload;
    for (std::uint32_t i = 1; i < sequence.bytes; ++i) {
        unsigned char next = 0;
        if (!DecodeEscape(p + 3 * i, available - 3 * i, next) || (next & 0xC0) != 0x80)
            return false;
        // Each continuation byte adds six bits: "%C3%A9" starts from payload 3, and 3 << 6 | 0x29
        // gives 0xE9.
        value = value << 6 | (next & 0x3Fu);
    }
    // "%C0%AF" yields 0x2F, below the 0x80 that two bytes require, and so stays encoded.
    if (value < sequence.smallest || !IsAcceptedCharacter(value))
        return false;
    unit = static_cast<std::uint16_t>(value);
    return true;
}

bool LowerCaseTransform(CodePointView segment, CodePointBuffer& out, TransformMode mode,
                        bool decode, bool keep_reserved)
{
    return TransformSegment<true>(segment, out, mode, decode, keep_reserved);
}

bool OpaqueTransform(CodePointView segment, CodePointBuffer& out, TransformMode mode, bool decode,
                     bool keep_reserved)
{
    return TransformSegment<false>(segment, out, mode, decode, keep_reserved);
}

bool TransformSegments(const SegmentList& segments, UrlPartKind kind, NormalizationFlags flags,
                       bool decode, CodePointBuffer& out)
{
    out.clear();
    // The sum is 64 bits wide so that several 32-bit lengths cannot wrap it. It counts input,
    // which the output can exceed, since one space may become the three characters of "%20".
    std::uint64_t total = 0;
    for (const CodePointView& segment : segments) {
        if (segment.data)
            total += segment.length;
    }
    if (total == 0)
        return false;
    out.reserve(PowerOfTwoRoom(total));
    const bool decoding = decode && (flags & DecodeEscapes);
    const TransformMode mode = ModeOf(kind, flags, decoding);
    const bool keep_reserved = (flags & KeepReservedEscapes) != 0;
    const auto transform = (flags & Opaque) ? &OpaqueTransform : &LowerCaseTransform;
    for (const CodePointView& segment : segments) {
        // One null or empty segment among filled ones fails the whole part, and the text already
        // written is dropped.
        if (!transform(segment, out, mode, decoding, keep_reserved)) {
            out.clear();
            return false;
        }
    }
    return !out.empty();
}

}  // namespace UrlNorm
