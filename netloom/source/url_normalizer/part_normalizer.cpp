#include "netloom/source/url_normalizer/part_normalizer.h"

#include <algorithm>

#include "netloom/source/url_normalizer/character_transform.h"
#include "netloom/source/url_normalizer/host_conversion.h"
#include "netloom/source/url_normalizer/url_text_utilities.h"
#include "orx/exception.h"

namespace UrlNorm {

namespace {

constexpr const char* kPartNormalizerSource = "netloom/source/url_normalizer/part_normalizer";

using SegmentLease = VectorCache<CodePointView>::Lease;
using PointsLease = VectorCache<char32_t>::Lease;

CodePointView ViewOf(const CodePointBuffer& buffer)
{
    return {buffer.data(), buffer.size()};
}

void CheckScheme(CodePointView scheme)
{
    bool valid = IsAsciiLetter(scheme.data[0]);
    for (std::uint32_t i = 1; valid && i < scheme.length; ++i)
        valid = IsSchemeChar(scheme.data[i]);
    if (!valid) {
        orx::ResultCodeException invalid(kUrlnormSource, kInvalidSchemeLine,
                                         orx::eUnspecifiedError);
        invalid.SetMessage(u"URL scheme is invalid");
        throw invalid;
    }
}

bool IsW(char32_t c) { return c == U'w' || c == U'W'; }

// A segment list that each step of the path clean-up rebuilds in place: the pieces of the
// segments it held go after them, and then the old segments are dropped.
template <class CutSegment>
void RecutSegments(SegmentList& segments, CutSegment cut)
{
    const std::uint32_t old_count = segments.size();
    for (std::uint32_t i = 0; i < old_count; ++i) {
        // The list may grow while its segment is cut.
        const CodePointView segment = segments[i];
        cut(segment, [&segments, &segment](std::uint32_t first, std::uint32_t last) {
            if (last > first)
                segments.push_back({segment.data + first, last - first});
        });
    }
    segments.erase(segments.begin(), segments.begin() + old_count);
}

// Runs of two or more "/" keep only their last "/"; the pieces around them become segments.
template <class Emit>
void CutSlashRuns(CodePointView segment, Emit emit)
{
    const char32_t* text = segment.data;
    std::uint32_t start = 0;
    for (std::uint32_t i = 0; i < segment.length;) {
        if (text[i] != U'/') {
            ++i;
            continue;
        }
        std::uint32_t run_end = i;
        while (run_end < segment.length && text[run_end] == U'/')
            ++run_end;
        if (run_end - i >= 2) {
            emit(start, i);
            start = run_end - 1;
        }
        i = run_end;
    }
    emit(start, segment.length);
}

// "/" and "." followed by "/" or the segment's end.
bool IsSingleDotAt(CodePointView segment, std::uint32_t i)
{
    return segment.data[i] == U'/' && segment.data[i + 1] == U'.' &&
           (i + 2 == segment.length || segment.data[i + 2] == U'/');
}

// "/" and ".." followed by "/" or the segment's end.
bool IsDoubleDotAt(CodePointView segment, std::uint32_t i)
{
    return i + 2 < segment.length && segment.data[i] == U'/' && segment.data[i + 1] == U'.' &&
           segment.data[i + 2] == U'.' &&
           (i + 3 == segment.length || segment.data[i + 3] == U'/');
}

// Every "/." that is followed by "/" or ends the segment goes; the "/" after it begins the next
// piece.
template <class Emit>
void CutSingleDots(CodePointView segment, Emit emit)
{
    std::uint32_t start = 0;
    for (std::uint32_t i = 0; i + 1 < segment.length;) {
        if (IsSingleDotAt(segment, i)) {
            emit(start, i);
            start = i + 2;
            i += 2;
        } else {
            ++i;
        }
    }
    emit(start, segment.length);
}

// A segment that a cut would change; the others stay as they are.
bool HoldsSlashRun(CodePointView segment)
{
    for (std::uint32_t i = 0; i + 1 < segment.length; ++i) {
        if (segment.data[i] == U'/' && segment.data[i + 1] == U'/')
            return true;
    }
    return false;
}

bool HoldsSingleDot(CodePointView segment)
{
    for (std::uint32_t i = 0; i + 1 < segment.length; ++i) {
        if (IsSingleDotAt(segment, i))
            return true;
    }
    return false;
}

bool AnySegment(const SegmentList& segments, bool (*holds)(CodePointView))
{
    return std::any_of(segments.begin(), segments.end(), holds);
}

bool HoldsDoubleDot(const SegmentList& segments)
{
    for (const CodePointView& segment : segments) {
        const char32_t* end = segment.data + segment.length;
        if (std::adjacent_find(segment.data, end, [](char32_t a, char32_t b) {
                return a == U'.' && b == U'.';
            }) != end)
            return true;
    }
    return false;
}

// Drops a run of "/" at the end, the last component and its "/", and the "/" before it.
void RemoveLastComponent(CodePointBuffer& buffer)
{
    while (!buffer.empty() && buffer.back() == U'/')
        buffer.pop_back();
    while (!buffer.empty() && buffer.back() != U'/')
        buffer.pop_back();
    if (!buffer.empty())
        buffer.pop_back();
    while (!buffer.empty() && buffer.back() == U'/')
        buffer.pop_back();
}

// The segments joined, each "/.." that is followed by "/" or ends its segment taking away the
// component before it.
void JoinWithoutDoubleDots(const SegmentList& segments, CodePointBuffer& rebuild)
{
    rebuild.clear();
    for (const CodePointView& segment : segments) {
        for (std::uint32_t i = 0; i < segment.length;) {
            if (IsDoubleDotAt(segment, i)) {
                RemoveLastComponent(rebuild);
                i += 3;
            } else {
                rebuild.push_back(segment.data[i++]);
            }
        }
    }
}

void DropTrailingSlashes(SegmentList& segments)
{
    if (segments.empty() || (segments.size() == 1 && segments[0].length == 1))
        return;
    CodePointView& last = segments.back();
    while (last.length != 0 && last.data[last.length - 1] == U'/')
        --last.length;
    if (last.length == 0)
        segments.pop_back();
}

// The character at `i` of a host of `size` characters.
bool NeedsHostEscape(char32_t c, std::uint32_t i, std::uint32_t size, bool bracketed)
{
    if (c > 0x7F || c == U'%' || IsPlainHostChar(c))
        return false;
    return !(bracketed && (i == 0 || i + 1 == size || c == U':'));
}

// Escapes every ASCII character of the host that could read as structure, so that the
// normalised URL names the same host: decoding may have made one of "/?#@:\\" or a space. A "%"
// stays, as it begins an escape that was kept; so do the brackets of a literal and the ":"
// inside them. The escapes are written in place, from the end.
void EscapeHostStructure(CodePointBuffer& host, bool keep_case)
{
    const std::uint32_t size = host.size();
    const bool bracketed = size >= 2 && host[0] == U'[' && host.back() == U']';
    std::uint32_t escapes = 0;
    for (std::uint32_t i = 0; i < size; ++i)
        escapes += NeedsHostEscape(host[i], i, size, bracketed) ? 1 : 0;
    if (escapes == 0)
        return;
    const char* const digits = keep_case ? "0123456789ABCDEF" : "0123456789abcdef";
    host.resize(size + 2 * escapes);
    std::uint32_t to = host.size();
    for (std::uint32_t i = size; i-- > 0;) {
        const char32_t c = host[i];
        if (NeedsHostEscape(c, i, size, bracketed)) {
            host[--to] = static_cast<unsigned char>(digits[c & 0xF]);
            host[--to] = static_cast<unsigned char>(digits[c >> 4]);
            host[--to] = U'%';
        } else {
            host[--to] = c;
        }
    }
}

}  // namespace

void CopyViewToBuffer(CodePointView& view, CodePointBuffer& buffer)
{
    buffer.clear();
    if (view.data)
        buffer.append(view.data, view.data + view.length);
    view = ViewOf(buffer);
}

void PartNormalizer::Normalize(UrlStorageCaches& caches, UrlPartKind kind, CodePointView text,
                               SegmentList& out)
{
    const PointsLease rebuild = caches.points.Take();
    const SegmentLease working = caches.segments.Take();
    output_.clear();
    if (!text.data || text.length == 0 || !Keeps(kind))
        return;
    if (kind == UrlPartKind::Host) {
        // The host may come to lie in this buffer; it is given back after the transform.
        const PointsLease converted = caches.points.Take();
        FillHost(caches, text, *converted, *working);
        Transform(kind, *working, out);
        return;
    }
    if (kind == UrlPartKind::Scheme)
        CheckScheme(text);
    working->push_back(text);
    if (kind == UrlPartKind::Path && (flags_ & CleanUp))
        CleanPath(*working, *rebuild);
    Transform(kind, *working, out);
}

bool PartNormalizer::Keeps(UrlPartKind kind) const
{
    switch (kind) {
    case UrlPartKind::Scheme:
    case UrlPartKind::SchemeSeparator: return flags_ & KeepScheme;
    case UrlPartKind::User: return flags_ & KeepUser;
    case UrlPartKind::Password: return flags_ & KeepPassword;
    case UrlPartKind::UserInfoSeparator: return flags_ & (KeepUser | KeepPassword);
    case UrlPartKind::Host: return true;
    case UrlPartKind::Port:
    case UrlPartKind::PortSeparator: return flags_ & KeepPort;
    case UrlPartKind::Path: return flags_ & KeepPath;
    case UrlPartKind::Query: return flags_ & KeepQuery;
    case UrlPartKind::Fragment: return flags_ & KeepFragment;
    }
    return false;
}

void PartNormalizer::FillHost(UrlStorageCaches& caches, CodePointView host,
                              CodePointBuffer& converted, SegmentList& working) const
{
    const char32_t* const host_end = host.data + host.length;
    if (std::find(host.data, host_end, U'\0') != host_end)
        throw orx::InvalidArgumentException(kPartNormalizerSource, __LINE__, orx::eInvalidArg)
            << "URL host holds a zero character";
    {
        const PointsLease decoded = caches.points.Take();
        const auto escapes = static_cast<std::uint32_t>(std::count(host.data, host_end, U'%'));
        if ((flags_ & DecodeEscapes) && escapes != 0) {
            if (std::uint64_t{2} * escapes < host.length)
                decoded->reserve(PowerOfTwoRoom(host.length - 2 * escapes));
            OpaqueTransform(host, *decoded, TransformMode::kKeep, true, false);
            host = ViewOf(*decoded);
        }
        bool was_converted = false;
        ConvertHost(flags_, host, converted, was_converted);
        // The decoded text goes back with its buffer.
        if (!was_converted && !decoded->empty())
            CopyViewToBuffer(host, converted);
    }
    if (!(flags_ & KeepWww) && host.length > 4 && IsW(host.data[0]) && IsW(host.data[1]) &&
        IsW(host.data[2]) && host.data[3] == U'.') {
        host.data += 4;
        host.length -= 4;
    }
    if ((flags_ & CleanUp) && host.length > 1) {
        while (host.length != 0 && host.data[host.length - 1] == U'.')
            --host.length;
    }
    if (host.length != 0)
        working.push_back(host);
}

void PartNormalizer::CleanPath(SegmentList& working, CodePointBuffer& rebuild) const
{
    if (AnySegment(working, HoldsSlashRun))
        RecutSegments(working,
                      [](CodePointView segment, auto emit) { CutSlashRuns(segment, emit); });
    if (AnySegment(working, HoldsSingleDot))
        RecutSegments(working,
                      [](CodePointView segment, auto emit) { CutSingleDots(segment, emit); });
    if (HoldsDoubleDot(working)) {
        JoinWithoutDoubleDots(working, rebuild);
        working.clear();
        if (!rebuild.empty())
            working.push_back(ViewOf(rebuild));
    }
    if (!(flags_ & KeepTrailingSlash))
        DropTrailingSlashes(working);
}

void PartNormalizer::Transform(UrlPartKind kind, const SegmentList& working, SegmentList& out)
{
    if (working.empty())
        return;
    if (!TransformSegments(working, kind, flags_, true, output_) &&
        !TransformSegments(working, kind, flags_, false, output_))
        return;
    if (kind == UrlPartKind::Host)
        EscapeHostStructure(output_, (flags_ & Opaque) != 0);
    out.push_back(ViewOf(output_));
}

}  // namespace UrlNorm
