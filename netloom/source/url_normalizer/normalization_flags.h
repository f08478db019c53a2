// The working word that steers URL splitting and part normalisation: the normaliser builds it
// from its caller's options, and the splitter changes some bits for news and mailto URLs.
#pragma once

#include <cstdint>

namespace UrlNorm {

using NormalizationFlags = std::uint32_t;

enum NormalizationFlag : NormalizationFlags {
    // The host's escapes are decoded before its conversion; the character transform decodes
    // escapes.
    DecodeEscapes = 0x1,
    // The scheme and its separator are kept, and the scheme's characters are checked.
    KeepScheme = 0x2,
    KeepUser = 0x4,
    KeepPassword = 0x8,
    KeepPath = 0x10,
    // The port and its separator.
    KeepPort = 0x20,
    KeepQuery = 0x40,
    KeepFragment = 0x80,
    // A leading "www." of the host is kept.
    KeepWww = 0x100,
    // Trailing dots of the host and the path clean-up.
    CleanUp = 0x200,
    // Host labels with characters outside ASCII are written in "xn--" form.
    ConvertHostToAscii = 0x400,
    // "xn--" host labels are written in Unicode.
    ConvertHostToUnicode = 0x800,
    // Read by the splitter.
    LenientScheme = 0x1000,
    // The character transform copies characters without case mapping.
    Opaque = 0x4000,
    // In path and query, "+" becomes a space when escapes are decoded.
    PlusAsSpace = 0x8000,
    // The path clean-up keeps trailing slashes.
    KeepTrailingSlash = 0x10000,
    // In path and query, "+" and space become "%20" when escapes are decoded and PlusAsSpace is
    // clear.
    SpaceAsEscape = 0x20000,
    // Escapes of reserved characters are not decoded.
    KeepReservedEscapes = 0x40000,
};

}  // namespace UrlNorm
