// The label walks that the host-name conversions share: the resolver's (Idn) over wide strings
// and the URL normaliser's (UrlNorm) over code-point buffers. A walk reads the host label by
// label and hands each piece of the result to a sink, which writes it wherever its caller wants
// and may refuse it for lack of room.
//
// A sink has four operations, each returning false when the piece does not fit:
//   Dot()                                  a "."
//   Copy(const Char* label, size_t n)      a label that stays as it is
//   Ace(const char* encoded, uint32_t n)   "xn--" and a label's punycode
//   Decoded(const char32_t* points, uint32_t n)   an "xn--" label decoded
#pragma once

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "netloom/source/url_normalizer/code_point_rules.h"
#include "netloom/source/url_normalizer/punycode.h"

namespace UrlNorm::detail {

// The most code points of one label; the encoder and decoder buffers hold as many.
constexpr std::uint32_t kMaxLabelLength = 256;

enum class WalkResult {
    kDone,
    kLabelTooLong,
    kCodecFailed,
    kNoRoom,
};

template <class Char>
std::uint32_t CodePointOf(Char c)
{
    return static_cast<std::uint32_t>(c);
}

// The four full stops that end a label on the way to the ASCII form.
inline bool IsAnyFullStop(std::uint32_t c)
{
    return c == 0x2E || c == 0x3002 || c == 0xFF0E || c == 0xFF61;
}

// The first four code points are "xn--" in any case. Only ASCII can match: no other code point
// lowers to "x", "n" or "-".
template <class Char>
bool StartsWithAcePrefix(const Char* text)
{
    static constexpr char kPrefix[] = "xn--";
    for (int i = 0; i < 4; ++i) {
        const std::uint32_t c = CodePointOf(text[i]);
        if (c > 0x7F || std::tolower(static_cast<int>(c)) != kPrefix[i])
            return false;
    }
    return true;
}

// The walk both directions share: `is_stop` tells the code points that end a label, each of
// which is written as "."; `convert` turns one label (at most kMaxLabelLength code points) into
// the sink's pieces. With `zero_ends` a zero code point ends the host.
template <class Char, class Sink, class IsStop, class Convert>
WalkResult WalkLabels(const Char* host, std::size_t count, bool zero_ends, Sink& sink,
                      IsStop is_stop, Convert convert)
{
    auto is_end = [&](std::size_t at) {
        const std::uint32_t c = CodePointOf(host[at]);
        return is_stop(c) || (zero_ends && c == 0);
    };
    std::size_t at = 0;
    while (at < count) {
        const std::uint32_t c = CodePointOf(host[at]);
        if (zero_ends && c == 0)
            break;
        if (is_stop(c)) {
            if (!sink.Dot())
                return WalkResult::kNoRoom;
            ++at;
            continue;
        }
        std::size_t end = at;
        while (end < count && !is_end(end))
            ++end;
        if (end - at > kMaxLabelLength)
            return WalkResult::kLabelTooLong;
        const WalkResult label = convert(host + at, end - at);
        if (label != WalkResult::kDone)
            return label;
        at = end;
    }
    return WalkResult::kDone;
}

// Toward the ASCII form: every full stop of the four kinds becomes ".", a label with a code
// point above 0x7F becomes "xn--" and its punycode, any other label stays as it is (its letters
// keep their case).
template <class Char, class Sink>
WalkResult WalkToAscii(const Char* host, std::size_t count, bool zero_ends, Sink& sink)
{
    return WalkLabels(host, count, zero_ends, sink, IsAnyFullStop,
                      [&sink](const Char* label, std::size_t length) {
        const bool ascii = std::all_of(label, label + length,
                                       [](Char c) { return CodePointOf(c) <= 0x7F; });
        if (ascii)
            return sink.Copy(label, length) ? WalkResult::kDone : WalkResult::kNoRoom;
        char32_t copy[kMaxLabelLength];
        const char32_t* points = nullptr;
        if constexpr (std::is_same_v<Char, char32_t>) {
            points = label;
        } else {
            for (std::size_t i = 0; i < length; ++i)
                copy[i] = static_cast<char32_t>(CodePointOf(label[i]));
            points = copy;
        }
        char encoded[kMaxLabelLength];
        std::uint32_t encoded_length = kMaxLabelLength;
        if (Punycode::Encode(static_cast<std::uint32_t>(length), points, nullptr, &encoded_length,
                             encoded) != Punycode::kSuccess)
            return WalkResult::kCodecFailed;
        return sink.Ace(encoded, encoded_length) ? WalkResult::kDone : WalkResult::kNoRoom;
    });
}

// Toward the Unicode form: every "." stays, a label of five or more code points that starts with
// "xn--" in any case is decoded from its punycode, any other label stays as it is. The decoder
// reads bytes: a code point outside ASCII becomes a byte that it refuses, so that no such label
// passes for the ASCII label of its low bits. A label that decodes to a code point that the
// module refuses (IsAcceptedCharacter), or to a full stop that would show it as two labels,
// stays in its ASCII form: that form names the host, the decoded one would disguise it.
template <class Char, class Sink>
WalkResult WalkToUnicode(const Char* host, std::size_t count, bool zero_ends, Sink& sink)
{
    auto is_dot = [](std::uint32_t c) { return c == '.'; };
    return WalkLabels(host, count, zero_ends, sink, is_dot,
                      [&sink](const Char* label, std::size_t length) {
        if (length <= 4 || !StartsWithAcePrefix(label))
            return sink.Copy(label, length) ? WalkResult::kDone : WalkResult::kNoRoom;
        char bytes[kMaxLabelLength];
        const std::size_t encoded_length = length - 4;
        for (std::size_t i = 0; i < encoded_length; ++i) {
            const std::uint32_t point = CodePointOf(label[4 + i]);
            bytes[i] = static_cast<char>(point <= 0x7F ? point : 0x80);
        }
        char32_t decoded[kMaxLabelLength];
        std::uint32_t decoded_length = kMaxLabelLength;
        if (Punycode::Decode(static_cast<std::uint32_t>(encoded_length), bytes, &decoded_length,
                             decoded, nullptr) != Punycode::kSuccess)
            return WalkResult::kCodecFailed;
        const bool shown = std::all_of(decoded, decoded + decoded_length, [](char32_t c) {
            return IsAcceptedCharacter(c) && !IsAnyFullStop(c);
        });
        if (!shown)
            return sink.Copy(label, length) ? WalkResult::kDone : WalkResult::kNoRoom;
        return sink.Decoded(decoded, decoded_length) ? WalkResult::kDone : WalkResult::kNoRoom;
    });
}

}  // namespace UrlNorm::detail
