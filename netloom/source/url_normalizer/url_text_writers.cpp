/*
 * Turns a stored URL into one of three output encodings through a shared routine that takes the
 * encoder and the dotted-address writer as parameters. That routine cuts the storage's text at the
 * host and port and passes the pieces to the encoder in text order, replacing the host or dropping
 * the port's colon on the way. It relies on the host and port views pointing into the same text,
 * since the pieces are made by subtracting their pointers. The two 8-bit encoders share one
 * template and differ in how they write the bytes of a non-ASCII code point.
 */
#include "netloom/source/url_normalizer/url_text_writers.h"

#include <cstdint>

#include "netloom/source/url_normalizer/code_point_rules.h"
#include "netloom/source/url_normalizer/ipv4_host.h"
#include "netloom/source/url_normalizer/url_storage.h"
#include "orx/basic_string.h"

namespace UrlNorm {

namespace {

// The UTF-8 bytes of c (at most 0x10FFFF) into `bytes`; their count.
std::uint32_t EncodeUtf8(char32_t c, unsigned char (&bytes)[4])
{
    if (c < 0x80) {
        bytes[0] = static_cast<unsigned char>(c);
        return 1;
    }
    if (c < 0x800) {
        bytes[0] = static_cast<unsigned char>(0xC0 | c >> 6);
        bytes[1] = static_cast<unsigned char>(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000) {
        // For U+20AC the three bytes are E2, 82 and AC: the top 4 bits, then two groups of 6.
        bytes[0] = static_cast<unsigned char>(0xE0 | c >> 12);
        bytes[1] = static_cast<unsigned char>(0x80 | (c >> 6 & 0x3F));
        bytes[2] = static_cast<unsigned char>(0x80 | (c & 0x3F));
        return 3;
    }
    bytes[0] = static_cast<unsigned char>(0xF0 | c >> 18);
    bytes[1] = static_cast<unsigned char>(0x80 | (c >> 12 & 0x3F));
    bytes[2] = static_cast<unsigned char>(0x80 | (c >> 6 & 0x3F));
    bytes[3] = static_cast<unsigned char>(0x80 | (c & 0x3F));
    return 4;
}

// Appends the ASCII code points from `i` on, narrowed a run at a time; the index after them.
std::uint32_t AppendAsciiRun(orx::string8_t& out, CodePointView text, std::uint32_t i)
{
    char narrowed[64];
    while (i < text.length && text.data[i] < 0x80) {
        std::uint32_t n = 0;
        // Stops at a full buffer, the end of the text or the first non-ASCII code point. The outer
        // loop then decides whether another batch of up to 64 follows.
        while (n < sizeof narrowed && i < text.length && text.data[i] < 0x80)
            narrowed[n++] = static_cast<char>(text.data[i++]);
        out.append(narrowed, n);
    }
    return i;
}

// With kEscaped, U+00E9 becomes "%C3%A9"; without it, the two raw bytes C3 A9. ASCII is copied as
// it is in both, a "%" included, so escapes already in the text are not escaped twice.
template <bool kEscaped>
void AppendUtf8Bytes(orx::string8_t& out, CodePointView text)
{
    static constexpr char kHexDigits[] = "0123456789ABCDEF";
    for (std::uint32_t i = 0; i < text.length; ++i) {
        i = AppendAsciiRun(out, text, i);
        // The run may have reached the end, where there is no code point left to read.
        if (i == text.length)
            break;
        const char32_t c = text.data[i];
        if (c > kLastCodePoint)
            continue;
        unsigned char bytes[4];
        const std::uint32_t count = EncodeUtf8(c, bytes);
        for (std::uint32_t b = 0; b < count; ++b) {
            if constexpr (kEscaped) {
                out.push_back('%');
                out.push_back(kHexDigits[bytes[b] >> 4]);
                out.push_back(kHexDigits[bytes[b] & 0xF]);
            } else {
                out.push_back(static_cast<char>(bytes[b]));
            }
        }
    }
}

CodePointView Between(const char32_t* first, const char32_t* last)
{
    return {first, static_cast<std::uint32_t>(last - first)};
}

// The text through `encode`, with the host's IPv4 rewriting and the "*" port rule.
template <class String, class Encode, class AppendDotted>
void WriteText(const UrlStorage& storage, String& out, Encode encode, AppendDotted append_dotted)
{
    const CodePointView text = storage.GetText();
    const char32_t* const text_end = text.data + text.length;
    const CodePointView host = storage.GetHost();
    // Without a host there is neither an address to rewrite nor a port to treat, so the whole text
    // is encoded in one piece.
    if (host.length == 0) {
        encode(out, text);
        return;
    }
    const char32_t* const host_end = host.data + host.length;
    std::uint32_t address = 0;
    if (ParseIpv4Host(host.data, host_end, address)) {
        // The part before the host is written first, and the address then takes the place of the
        // host's own characters.
        encode(out, Between(text.data, host.data));
        append_dotted(out, address);
    } else {
        encode(out, Between(text.data, host_end));
    }
    const CodePointView port = storage.GetPort();
    if (port.length == 1 && port.data[0] == U'*') {
        out.push_back('*');
        encode(out, Between(port.data + 1, text_end));
        return;
    }
    encode(out, Between(host_end, text_end));
}

}  // namespace

void AppendPercentEncodedUtf8(orx::string8_t& out, CodePointView text)
{
    AppendUtf8Bytes<true>(out, text);
}

void AppendUtf8(orx::string8_t& out, CodePointView text) { AppendUtf8Bytes<false>(out, text); }

void AppendUtf16(orx::string_t& out, CodePointView text)
{
    for (std::uint32_t i = 0; i < text.length; ++i) {
        const char32_t c = text.data[i];
        if (c < 0x10000) {
            out.push_back(static_cast<char16_t>(c));
        } else if (c <= kLastCodePoint) {
            // A surrogate pair carries 20 bits, 10 in each unit, after 0x10000 is taken off:
            // U+1F600 gives D83D and DE00.
            out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        }
    }
}

void WriteTechnical(const UrlStorage& storage, orx::string8_t& out)
{
    WriteText(storage, out, AppendPercentEncodedUtf8,
              [](orx::string8_t& to, std::uint32_t address) { AppendIpv4Dotted(to, address); });
}

void WriteUserFriendly8(const UrlStorage& storage, orx::string8_t& out)
{
    WriteText(storage, out, AppendUtf8,
              [](orx::string8_t& to, std::uint32_t address) { AppendIpv4Dotted(to, address); });
}

void WriteUserFriendly16(const UrlStorage& storage, orx::string_t& out)
{
    WriteText(storage, out, AppendUtf16, AppendIpv4Dotted16);
}

}  // namespace UrlNorm
