// The module's one rule for the code points it decodes from outside text (the escape runs of a
// URL, the "xn--" labels of a host name) and the limit of what its writers can encode. Decoded
// text is shown to people and compared by programs; a code point that the rule refuses stays in
// the form it came in.
#pragma once

namespace UrlNorm {

// The last code point that UTF-8 and UTF-16 can carry.
inline constexpr char32_t kLastCodePoint = 0x10FFFF;

constexpr bool IsSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

// A character that decoded text may hold: a Unicode scalar value (no surrogate, nothing above
// kLastCodePoint) that is none of
// - a control character, U+0000 to U+001F and U+007F to U+009F;
// - a character that changes how the text around it is shown: the bidirectional marks,
//   embeddings, overrides and isolates (U+061C, U+200E, U+200F, U+202A to U+202E, U+2066 to
//   U+2069) and the line and paragraph separators (U+2028, U+2029); decoded, U+202E shows
//   what follows it backwards, so that a host name reads as another;
// - a noncharacter, U+FDD0 to U+FDEF and the last two code points of every plane.
// No valid name or text needs any of them.
constexpr bool IsAcceptedCharacter(char32_t c)
{
    if (c > kLastCodePoint || IsSurrogate(c))
        return false;
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F))
        return false;
    if (c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
        (c >= 0x2066 && c <= 0x2069) || c == 0x2028 || c == 0x2029)
        return false;
    return !((c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE);
}

}  // namespace UrlNorm
