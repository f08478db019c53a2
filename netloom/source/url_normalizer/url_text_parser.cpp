/*
 * Turns a URL given as bytes into one normalised spelling. ParseUrl has SplitUrl mark the parts as
 * spans of the input, then writes scheme, host, port, path and query in that order into a local
 * buffer and copies it to the result only when nothing has failed. Host, path segments and query
 * parameters are percent-decoded before they are rewritten, so that different escapes of the same
 * text come out alike. Path and query are divided at their separators before decoding, so a
 * decoded separator stays data. InitStaticTables must have run, since the helpers index its
 * tables.
 */
#include "netloom/source/url_normalizer/url_text_parser.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

#include "netloom/source/url_normalizer/host_conversion.h"
#include "netloom/source/url_normalizer/ipv4_host.h"
#include "netloom/source/url_normalizer/ipv6_literal.h"
#include "netloom/source/url_normalizer/url_spans.h"
#include "netloom/source/url_normalizer/url_static_tables.h"
#include "netloom/source/url_normalizer/url_text_utilities.h"
#include "orx/basic_string.h"
#include "orx/text_conversion.h"

namespace UrlNorm {

namespace {

// With backslashes counted as slashes, the path span may hold both, and AppendPath has to split at
// both.
constexpr UrlSplitOptions kParserSplitOptions{1, 1};

// Characters that stay escaped in a path segment and in a query parameter.
constexpr char kSegmentExtra[] = "?#*/";
constexpr char kParameterExtra[] = "?#*&=";

using HostCodePoints = InlineBuffer<char32_t, 256>;

// A segment of the path: offset into the path text and length, 8 bytes in both widths.
struct PathSegment {
    std::uint32_t offset;
    std::uint32_t length;
};
using PathSegmentList = InlineBuffer<PathSegment, 256>;

// A plain char may be negative, which would index the tables before their start.
unsigned char ByteOf(char c) { return static_cast<unsigned char>(c); }

bool IsAsciiAlnum(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool IsOneOf(unsigned char c, const char* set) { return c != 0 && std::strchr(set, c); }

bool IsHexDigitByte(unsigned char c) { return c < 0x80 && HexDigitTable[c] <= 15; }

void AppendText(UrlByteBuffer& out, const char* text)
{
    out.append(text, text + std::strlen(text));
}

void AppendSpan(UrlByteBuffer& out, const UrlSpans::Span& span)
{
    out.append(span.begin, span.end);
}

void AppendEscape(UrlByteBuffer& out, unsigned char c)
{
    static constexpr char kHexDigits[] = "0123456789abcdef";
    out.push_back('%');
    out.push_back(kHexDigits[c >> 4]);
    out.push_back(kHexDigits[c & 0xF]);
}

// The span's bytes with ASCII letters lowered.
void AppendLowered(UrlByteBuffer& out, const UrlSpans::Span& span)
{
    for (const char* p = span.begin; p != span.end; ++p) {
        const unsigned char c = ByteOf(*p);
        out.push_back(static_cast<char>(c < 0x80 ? AsciiLowerTable[c] : c));
    }
}

bool HoldsExactly(const UrlByteBuffer& out, const char* word)
{
    const std::size_t length = std::strlen(word);
    return out.size() == length && std::memcmp(out.data(), word, length) == 0;
}

// A code-point buffer of `count` entries; false when it cannot grow.
bool SizeCodePoints(HostCodePoints& buffer, std::uint32_t count)
{
    try {
        buffer.resize(count);
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
    return true;
}

// Replaces the decoded, lowered host (with bytes above 0x7F) by its ASCII form.
orx::result_t ConvertHostBytes(UrlByteBuffer& host)
{
    HostCodePoints decoded;
    // A text holds at most one code point per byte.
    if (!SizeCodePoints(decoded, host.size()))
        return orx::eOutOfMemory;
    std::uint32_t count = 0;
    if (orx::text::Utf8ToUtf32Range(host.begin(), host.end(), decoded.data(), decoded.size(),
                                    count) != orx::sOk)
        return orx::eInvalidArg;
    std::uint32_t room = HostToAsciiLength(decoded.data(), count);
    HostCodePoints converted;
    if (!SizeCodePoints(converted, room))
        return orx::eOutOfMemory;
    if (!HostToAscii(decoded.data(), count, converted.data(), &room))
        return orx::eUnspecifiedError;
    host.clear();
    // The last of the `room` entries is left out: for 5, entries 0 to 3 are copied. Adding to i,
    // not subtracting from room, keeps a room of 0 from wrapping.
    for (std::uint32_t i = 0; i + 1 < room; ++i)
        host.push_back(static_cast<char>(converted[i]));
    return orx::sOk;
}

// Drops leading and trailing dots (one stays), a leading "www." and every dot followed by
// another; the host becomes [first, last).
void TrimHostDots(char*& first, char*& last)
{
    while (last - first >= 2 && *first == '.')
        ++first;
    if (last - first > 4 && std::memcmp(first, "www.", 4) == 0)
        first += 4;
    while (last - first >= 2 && last[-1] == '.')
        --last;
    // Compacts in place: `to` is never ahead of `p`, so p[1] is still unwritten when it is read.
    char* to = first;
    for (const char* p = first; p != last; ++p) {
        if (*p == '.' && p + 1 != last && p[1] == '.')
            continue;
        *to++ = *p;
    }
    last = to;
}

// Writes the host so that it reads back as one host with the same bytes: every other byte
// escaped, except the brackets around a literal and the ":" inside them.
void AppendEscapedHost(UrlByteBuffer& out, const char* first, const char* last)
{
    const bool bracketed = last - first >= 2 && *first == '[' && last[-1] == ']';
    for (const char* p = first; p != last; ++p) {
        const unsigned char c = ByteOf(*p);
        const bool literal_mark = bracketed && (p == first || p == last - 1 || c == ':');
        if (literal_mark || IsPlainHostChar(c))
            out.push_back(*p);
        else
            AppendEscape(out, c);
    }
}

orx::result_t AppendHost(UrlByteBuffer& out, const UrlSpans::Span& span)
{
    UrlByteBuffer host;
    // Decoding comes before lowering, so "%41" ends up as "a" just like "A".
    PercentDecode(span.begin, span.end, host);
    bool non_ascii = false;
    for (char& byte : host) {
        const unsigned char c = ByteOf(byte);
        // A zero would end the host for the address readers and for a C-string reader.
        if (c == 0)
            return orx::eInvalidArg;
        if (c < 0x80)
            byte = static_cast<char>(AsciiLowerTable[c]);
        else
            non_ascii = true;
    }
    if (non_ascii) {
        const orx::result_t converted = ConvertHostBytes(host);
        if (orx::Failed(converted))
            return converted;
    }
    char* first = host.begin();
    char* last = host.end();
    TrimHostDots(first, last);

    Ipv6Address ipv6;
    std::uint32_t ipv4 = 0;
    if (ParseIpv6Literal(first, last, ipv6, nullptr, nullptr) == orx::sOk) {
        char text[kIpv6TextBufferSize];
        const std::uint32_t length = FormatIpv6(ipv6, text);
        out.push_back('[');
        out.append(text, text + length);
        out.push_back(']');
    } else if (ParseIpv4Host(first, last, ipv4)) {
        AppendIpv4Dotted(out, ipv4);
    } else {
        AppendEscapedHost(out, first, last);
    }
    return orx::sOk;
}

bool IsDoubleDot(const char* segment, std::uint32_t length)
{
    // Accepts "..", ".%2e", "%2e." and "%2e%2e" with either case of the "e". "..." fails, as two
    // dots take 1 + 1 of its 3 characters.
    const std::uint32_t first = DotLength(segment, length);
    if (first == 0)
        return false;
    const std::uint32_t second = DotLength(segment + first, length - first);
    return second != 0 && first + second == length;
}

void AppendPath(UrlByteBuffer& out, const UrlSpans::Span& span, bool query_follows)
{
    const char* path = span.begin;
    PathSegmentList segments;
    if (!span.empty()) {
        // After the "/" or "\" that begins the path.
        std::uint32_t start = 1;
        // Running i up to the size itself closes the last segment: "/a/" gives "a" and an empty
        // one, "/" a single empty one.
        for (std::uint32_t i = 1; i <= span.size(); ++i) {
            if (i == span.size() || path[i] == '/' || path[i] == '\\') {
                segments.push_back({start, i - start});
                start = i + 1;
            }
        }
    }
    // Compacts the list in place; `kept` never passes i. "/a/b/../c" keeps a and b, drops b at the
    // double dot and puts c in its slot, which gives "/a/c".
    std::uint32_t kept = 0;
    for (std::uint32_t i = 0; i < segments.size(); ++i) {
        PathSegment segment = segments[i];
        if (segment.length == 0) {
            segments[kept++] = segment;
            continue;
        }
        const char* text = path + segment.offset;
        // A single dot keeps its place as an empty segment, which a double dot then removes.
        if (DotLength(text, segment.length) == segment.length) {
            segment.length = 0;
        } else if (IsDoubleDot(text, segment.length)) {
            // A double dot with nothing left to remove is dropped, so "/../a" becomes "/a".
            if (kept > 0)
                --kept;
            continue;
        }
        segments[kept++] = segment;
    }
    segments.resize(kept);
    // The one empty segment gives an absent or wholly removed path its "/" before a query.
    if (segments.empty())
        segments.push_back({0, 0});

    UrlByteBuffer decoded;
    for (std::uint32_t i = 0; i < segments.size(); ++i) {
        const PathSegment segment = segments[i];
        const bool last = i + 1 == segments.size();
        // Empty segments are otherwise left out: "/a//b" becomes "/a/b" and "/a/" becomes "/a",
        // but "/a/?q" keeps its slash.
        if (segment.length == 0) {
            if (query_follows && last)
                out.push_back('/');
            continue;
        }
        out.push_back('/');
        decoded.clear();
        // "%2F" decodes to "/" and is written back as "%2f" because of kSegmentExtra, so it does
        // not split the segment.
        PercentDecode(path + segment.offset, path + segment.offset + segment.length, decoded);
        PercentEncode(decoded.begin(), decoded.end(), kSegmentExtra, out);
    }
}

void AppendQuery(UrlByteBuffer& out, const UrlSpans::Span& span)
{
    // The "?", or the first byte after a scheme that took the mailto rule.
    out.push_back(*span.begin);
    UrlByteBuffer decoded;
    const char* parameter = span.begin + 1;
    // "?A=1&b=&c" comes out as "?a=1&b&c": an "=" without a value is dropped. A trailing "&"
    // yields one more empty parameter and so is kept.
    for (bool first = true;; first = false) {
        const char* end = std::find(parameter, span.end, '&');
        // The first "=" divides name and value; a later one is escaped, "a=b=c" to "a=b%3dc".
        const char* equals = std::find(parameter, end, '=');
        if (!first)
            out.push_back('&');
        decoded.clear();
        PercentDecode(parameter, equals, decoded);
        PercentEncode(decoded.begin(), decoded.end(), kParameterExtra, out);
        if (equals != end) {
            decoded.clear();
            PercentDecode(equals + 1, end, decoded);
            if (!decoded.empty()) {
                out.push_back('=');
                PercentEncode(decoded.begin(), decoded.end(), kParameterExtra, out);
            }
        }
        if (end == span.end)
            break;
        parameter = end + 1;
    }
}

// Room first, so that a failure leaves the result as it was.
void CopyResult(const UrlByteBuffer& out, orx::string8_t& result)
{
    // The subtraction cannot wrap, since the length is at most the capacity, which is below
    // out.size() here. Length 10, capacity 15 and 40 bytes to write ask for 30 more.
    if (result.capacity() < out.size())
        result.reserve_extra(out.size() - result.length());
    result.clear();
    result.append(out.data(), out.size());
}

}  // namespace

orx::result_t ParseUrl(const char* begin, const char* end, orx::string8_t& result,
                       NormalizationFlags)
{
    if (!begin || end <= begin ||
        static_cast<std::size_t>(end - begin) > std::numeric_limits<std::uint32_t>::max())
        return orx::eUnexpected;
    UrlSpans spans;
    if (!SplitUrl(spans, kParserSplitOptions, begin, static_cast<std::uint32_t>(end - begin), 0))
        return orx::eUnexpected;

    UrlByteBuffer out;
    if (spans.scheme.empty()) {
        AppendText(out, "http://");
    } else {
        AppendLowered(out, spans.scheme);
        // Tested while the buffer holds the lowered scheme alone, before the ":" joins it;
        // "MailTo" counts too.
        const bool verbatim = HoldsExactly(out, "mailto") || HoldsExactly(out, "news");
        out.push_back(':');
        if (verbatim) {
            for (const UrlSpans::Span* part : {&spans.host, &spans.port, &spans.path, &spans.query})
                AppendSpan(out, *part);
            CopyResult(out, result);
            return orx::sOk;
        }
        AppendText(out, "//");
    }
    if (!spans.host.empty()) {
        const orx::result_t host = AppendHost(out, spans.host);
        if (orx::Failed(host))
            return host;
    }
    if (!spans.port.empty()) {
        out.push_back(':');
        AppendSpan(out, spans.port);
    }
    AppendPath(out, spans.path, !spans.query.empty());
    if (!spans.query.empty())
        AppendQuery(out, spans.query);
    CopyResult(out, result);
    return orx::sOk;
}

void PercentDecode(const char* begin, const char* end, UrlByteBuffer& out)
{
    for (const char* p = begin; p != end; ++p) {
        // The length test comes before p[1] and p[2] are read. A "%" without two hex digits stays
        // as it is, and in paths and queries PercentEncode then writes it as "%25".
        if (*p == '%' && end - p >= 3 && IsHexDigitByte(ByteOf(p[1])) &&
            IsHexDigitByte(ByteOf(p[2]))) {
            // "%2f" gives 16 * 2 + 15 = 47, the "/". The output is not scanned again, so "%2541"
            // becomes "%41" and no more.
            out.push_back(static_cast<char>(16 * HexDigitTable[ByteOf(p[1])] +
                                            HexDigitTable[ByteOf(p[2])]));
            p += 2;
        } else {
            out.push_back(*p);
        }
    }
}

void PercentEncode(const char* begin, const char* end, const char* extra, UrlByteBuffer& out)
{
    for (const char* p = begin; p != end; ++p) {
        unsigned char c = ByteOf(*p);
        if (c < 0x80) {
            // Letters are lowered here for paths and queries alike. A "+" turns into a space,
            // which the allowed set lacks, and so leaves as "%20".
            c = AsciiLowerTable[c];
            if (c == '+')
                c = ' ';
        }
        const bool allowed = IsAsciiAlnum(c) || IsOneOf(c, "-._~:/?#[]@!$&'()*+,;=");
        // `extra` overrules the allowed set, and bytes from 0x80 on are escaped one by one: C3 A9
        // gives "%c3%a9".
        if (c < 0x80 && !IsOneOf(c, extra) && allowed)
            out.push_back(static_cast<char>(c));
        else
            AppendEscape(out, c);
    }
}

std::uint32_t DotLength(const char* text, std::uint32_t length)
{
    if (!text || length == 0)
        return 0;
    // 1 and 3 are the widths of "." and "%2e", so a caller can compare the result with the
    // segment's length or step past the dot.
    if (text[0] == '.')
        return 1;
    if (length >= 3 && text[0] == '%' && text[1] == '2' && (text[2] == 'E' || text[2] == 'e'))
        return 3;
    return 0;
}

}  // namespace UrlNorm
