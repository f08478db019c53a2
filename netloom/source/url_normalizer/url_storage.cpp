/*
 * Keeps one URL as a single text plus a [begin, end) range for each part in it. Parse sends the
 * input through SplitUrl to a UrlPartSink that is given this storage; the append methods extend
 * the text and record ranges through SetPartRange, which also derives the scheme kind and the port
 * number. Edits start the cycle again: SetPort and SetScheme prepare a new part, ReplacePart
 * builds the whole edited text in a leased buffer, and Parse fills the storage from it. Ranges and
 * views taken before an edit no longer hold after it.
 */
#include "netloom/source/url_normalizer/url_storage.h"

#include "netloom/source/url_normalizer/url_part_sink.h"
#include "netloom/source/url_normalizer/url_splitter.h"
#include "netloom/source/url_normalizer/url_text_utilities.h"

namespace UrlNorm {

namespace {

// Backslashes are characters of their own, and a "/" right after "://" begins the path.
constexpr UrlSplitOptions kStorageSplitOptions{0, 0};

// The names of the scheme kinds 1 to 7, in the order the classification tries them.
constexpr const char32_t* kSchemeNames[] = {U"http", U"https", U"ftp", U"ftps",
                                            U"nntp", U"news",  U"mailto"};

std::uint32_t MeasuredLength(const char32_t* text)
{
    std::uint32_t length = 0;
    while (text[length] != 0)
        ++length;
    return length;
}

// The scheme text is the first `length` characters of `name`.
bool BeginsName(const char32_t* scheme, std::uint32_t length, const char32_t* name)
{
    // The zero test stops at the end of a name shorter than the scheme: "https" fails on "http" at
    // index 4 and goes on to match "https". An empty scheme would match the first name, but
    // SetPartRange lets no empty range through.
    for (std::uint32_t i = 0; i < length; ++i) {
        if (name[i] == 0 || name[i] != scheme[i])
            return false;
    }
    return true;
}

}  // namespace

bool UrlStorage::Parse(CodePointView text, NormalizationFlags flags)
{
    Reset();
    if (!text.data || text.length == 0)
        return false;
    UrlPartSink sink(*this, flags);
    // The word goes to the sink and the splitter but not into flags_, so a later edit parses with
    // the constructor's word again.
    if (!SplitUrl(sink, kStorageSplitOptions, text.data, text.length, flags & LenientScheme)) {
        // The sink may have appended parts before the unit that was refused.
        Reset();
        return false;
    }
    return true;
}

void UrlStorage::Reset() noexcept
{
    text_.clear();
    scheme_ = user_ = password_ = host_ = port_ = path_ = query_ = fragment_ = PartRange{};
    scheme_kind_ = SchemeKind::kUnknown;
    port_number_ = 0;
}

void UrlStorage::Reserve(std::uint32_t length)
{
    const std::uint32_t room = PowerOfTwoRoom(length);
    text_.reserve(room);
    caches_.points.Take()->reserve(room);
}

CodePointView UrlStorage::GetQuery(bool drop_separator) const noexcept
{
    CodePointView query = PartView(query_);
    if (drop_separator && query.length != 0 && query.data[0] == U'?') {
        ++query.data;
        --query.length;
    }
    // "?" alone gives the default view, not an empty one that points behind the separator.
    return query.length != 0 ? query : CodePointView{};
}

CodePointView UrlStorage::GetFragment(bool drop_separator) const noexcept
{
    CodePointView fragment = PartView(fragment_);
    if (!drop_separator)
        return fragment;
    if (fragment.length < 2)
        return {};
    return {fragment.data + 1, fragment.length - 1};
}

bool UrlStorage::GetPartView(const PartRange& range, CodePointView& view) const noexcept
{
    if (!IsRangeOfText(range))
        return false;
    view = {text_.data() + range.begin, range.end - range.begin};
    return true;
}

PartRange UrlStorage::RangeOf(UrlPartKind kind) const noexcept
{
    switch (kind) {
    case UrlPartKind::Scheme: return scheme_;
    case UrlPartKind::User: return user_;
    case UrlPartKind::Password: return password_;
    case UrlPartKind::Host: return host_;
    case UrlPartKind::Port: return port_;
    case UrlPartKind::Path: return path_;
    case UrlPartKind::Query: return query_;
    case UrlPartKind::Fragment: return fragment_;
    default: return {};
    }
}

void UrlStorage::AppendSegments(const SegmentList& segments, PartRange& range)
{
    range.begin = text_.size();
    for (const CodePointView& segment : segments) {
        if (segment.data && segment.length != 0)
            text_.append(segment.data, segment.data + segment.length);
    }
    range.end = text_.size();
}

void UrlStorage::AppendPart(UrlPartKind kind, const SegmentList& segments)
{
    PartRange range;
    AppendSegments(segments, range);
    // Segments without text leave begin equal to end, and the part then keeps the range it had.
    if (!range.empty())
        SetPartRange(kind, range);
}

void UrlStorage::SetPartRange(UrlPartKind kind, const PartRange& range)
{
    // Keeps the reads of ClassifyScheme and ReadPortNumber inside the text. The characters must
    // therefore be appended before their range is recorded.
    if (!IsRangeOfText(range))
        return;
    switch (kind) {
    case UrlPartKind::Scheme:
        scheme_ = range;
        ClassifyScheme();
        break;
    case UrlPartKind::User: user_ = range; break;
    case UrlPartKind::Password: password_ = range; break;
    case UrlPartKind::Host: host_ = range; break;
    case UrlPartKind::Port:
        port_ = range;
        ReadPortNumber();
        break;
    case UrlPartKind::Path: path_ = range; break;
    case UrlPartKind::Query: query_ = range; break;
    case UrlPartKind::Fragment: fragment_ = range; break;
    default: break;
    }
}

void UrlStorage::AppendRawPart(UrlPartKind kind, CodePointView text)
{
    if (!text.data || text.length == 0)
        return;
    const PartRange range{text_.size(), text_.size() + text.length};
    text_.append(text.data, text.data + text.length);
    SetPartRange(kind, range);
}

void UrlStorage::AppendRawPart(UrlPartKind kind, const char32_t* text)
{
    if (text)
        AppendRawPart(kind, CodePointView{text, MeasuredLength(text)});
}

bool UrlStorage::ReplacePart(const PartRange& range, CodePointView text,
                             bool keep_plus_decoding)
{
    if (!IsRangeOfText(range))
        return false;
    // The edited text is built outside text_ because Parse empties that first. `range` may refer
    // to a member such as port_, which the same reset clears, so it is not read once Parse has
    // begun.
    const VectorCache<char32_t>::Lease edited = caches_.points.Take();
    const std::uint32_t length = text_.size();
    edited->reserve(range.begin + text.length + (length - range.end));
    edited->append(text_.data(), text_.data() + range.begin);
    if (text.data)
        edited->append(text.data, text.data + text.length);
    edited->append(text_.data() + range.end, text_.data() + length);
    const NormalizationFlags flags = keep_plus_decoding ? flags_ : flags_ & ~PlusAsSpace;
    return Parse({edited->data(), edited->size()}, flags);
}

bool UrlStorage::SetPort(std::int32_t port)
{
    if (port_.empty())
        return false;
    const VectorCache<char32_t>::Lease digits = caches_.points.Take();
    // Room for the 11 characters of "-2147483648" and the closing zero that MeasuredLength looks
    // for. This lease lives on while ReplacePart takes its own.
    digits->resize(32);
    IntToText(port, digits->data(), digits->size(), 10);
    return ReplacePart(port_, {digits->data(), MeasuredLength(digits->data())}, false);
}

bool UrlStorage::SetScheme(SchemeKind kind)
{
    const auto index = static_cast<std::int32_t>(kind);
    if (index < 1 || index > 7) {
        scheme_kind_ = SchemeKind::kUnknown;
        return false;
    }
    if (scheme_.empty())
        return false;
    const char32_t* name = kSchemeNames[index - 1];
    const VectorCache<char32_t>::Lease copy = caches_.points.Take();
    copy->append(name, name + MeasuredLength(name));
    return ReplacePart(scheme_, {copy->data(), copy->size()}, false);
}

CodePointView UrlStorage::PartView(const PartRange& range) const noexcept
{
    CodePointView view;
    GetPartView(range, view);
    return view;
}

bool UrlStorage::IsRangeOfText(const PartRange& range) const noexcept
{
    return range.begin < range.end && range.end <= text_.size();
}

void UrlStorage::ClassifyScheme()
{
    const char32_t* scheme = text_.data() + scheme_.begin;
    const std::uint32_t length = scheme_.end - scheme_.begin;
    scheme_kind_ = SchemeKind::kUnknown;
    // The order decides between names with a common beginning: "n" starts both "nntp" and "news"
    // and gives 5, for "nntp".
    for (std::uint32_t i = 0; i < 7; ++i) {
        if (BeginsName(scheme, length, kSchemeNames[i])) {
            scheme_kind_ = static_cast<SchemeKind>(i + 1);
            return;
        }
    }
}

void UrlStorage::ReadPortNumber()
{
    const VectorCache<char32_t>::Lease digits = caches_.points.Take();
    digits->append(text_.data() + port_.begin, text_.data() + port_.end);
    // TextToInt gets no length, so the copy needs its own zero; in text_ the next part may follow
    // the port directly.
    digits->push_back(0);
    port_number_ = TextToInt(digits->data());
}

}  // namespace UrlNorm
