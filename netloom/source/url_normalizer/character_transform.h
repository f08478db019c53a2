// The character transform that every kept part of a URL goes through: letters lowered through the
// code-point case table (or copied as they are), percent escapes decoded, escaped UTF-8 included,
// and "+" and space written as the part's mode says. It reads the tables of the module's static
// data (url_static_tables.h).
#pragma once

#include <array>
#include <cstdint>

#include "netloom/source/url_normalizer/code_point_view.h"
#include "netloom/source/url_normalizer/normalization_flags.h"
#include "netloom/source/url_normalizer/url_part_kind.h"
#include "netloom/source/url_normalizer/url_storage_caches.h"

namespace UrlNorm {

// How "+" and space come out.
enum class TransformMode : std::uint32_t {
    // Both as they are.
    kKeep = 0,
    // "+" as a space.
    kPlusAsSpace = 1,
    // Both as "%20".
    kSpaceAsEscape = 2,
};

namespace detail {

constexpr std::array<unsigned char, 62> BuildReservedEscapeTable()
{
    std::array<unsigned char, 62> table{};
    for (auto& entry : table)
        entry = 1;
    for (const char* c = " !$'()*+,/:;@[]"; *c != 0; ++c)
        table[static_cast<unsigned char>(*c) - 0x20] = 0;
    return table;
}

}  // namespace detail

// One entry for each character from 0x20 to 0x5D: 0 for the reserved characters whose escapes
// stay encoded under KeepReservedEscapes (space and "!$'()*+,/:;@[]"), 1 for the others.
inline constexpr std::array<unsigned char, 62> ReservedEscapeTable =
    detail::BuildReservedEscapeTable();

// "%" and two ASCII hexadecimal digits among the `available` code points at `p`: true with their
// byte.
bool DecodeEscape(const char32_t* p, std::uint32_t available, unsigned char& byte);

// The run of escapes at `p` that encodes one character in UTF-8: true with the character when it
// may be decoded. `consumed` takes the code points the run covers, decoded or not (1 when `p`
// starts no escape), so that a run that stays encoded is copied whole. Stays encoded: a byte
// outside 0x20-0x7E, "#", "%", "&", "=", "?", with `keep_reserved` a reserved character, a lead
// byte of no sequence, a run cut off by the end, a following escape that is no continuation
// byte, a four-byte sequence, an overlong form, which would let an escape of "/" or "#" pass the
// rules above, and a character that the module refuses (IsAcceptedCharacter: a surrogate, a
// control, a bidirectional control...), as the bytes outside 0x20-0x7E do.
bool DecodeUtf8Escapes(const char32_t* p, std::uint32_t available, bool keep_reserved,
                       std::uint32_t& consumed, std::uint16_t& unit);

// Appends the transform of `segment` to `out`: decoded characters, "+" and space by `mode`, every
// other character lowered; an escape run that stays encoded with its characters lowered except
// "%". False only for a null or empty segment.
bool LowerCaseTransform(CodePointView segment, CodePointBuffer& out, TransformMode mode,
                        bool decode, bool keep_reserved);
// The same without any case mapping.
bool OpaqueTransform(CodePointView segment, CodePointBuffer& out, TransformMode mode, bool decode,
                     bool keep_reserved);

// `out` becomes the transform of the segments, in order, with room reserved once for all of them:
// decoding when `decode` and `flags` has DecodeEscapes, the mode of a path or query from
// PlusAsSpace and SpaceAsEscape, Opaque for the transform without case mapping. False, with
// `out` empty, for an empty list, segments without text, or a segment that cannot be transformed.
bool TransformSegments(const SegmentList& segments, UrlPartKind kind, NormalizationFlags flags,
                       bool decode, CodePointBuffer& out);

}  // namespace UrlNorm
