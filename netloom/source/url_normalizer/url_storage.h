// One URL in its normalised form: the text that the splitter's parts make once each is normalised
// and the flags word keeps it, and the range of each part in that text. Parse fills it; the
// editing operations replace a part and parse the edited text again. A storage belongs to one
// call on one thread; its working buffers come from its vector caches and keep their capacity.
#pragma once

#include <cstdint>

#include "netloom/source/url_normalizer/code_point_view.h"
#include "netloom/source/url_normalizer/normalization_flags.h"
#include "netloom/source/url_normalizer/url_part_kind.h"
#include "netloom/source/url_normalizer/url_storage_caches.h"

namespace UrlNorm {

enum class SchemeKind : std::int32_t {
    kUnknown = -1,
    kHttp = 1,
    kHttps = 2,
    kFtp = 3,
    kFtps = 4,
    kNntp = 5,
    kNews = 6,
    kMailto = 7,
};

class UrlStorage {
public:
    // Empty, with `flags` as the word that Parse gets from ReplacePart, SetPort and SetScheme.
    explicit UrlStorage(NormalizationFlags flags) noexcept : flags_(flags) {}
    UrlStorage(const UrlStorage&) = delete;
    UrlStorage& operator=(const UrlStorage&) = delete;

    // Resets, then splits `text` and appends each part normalised by `flags`. False, with the
    // storage reset, for an empty text or one the splitter refuses. `text` must not lie in this
    // storage. A scheme refused by its check, a host holding a zero character, a full vector
    // cache and the vectors' failures throw; the storage must then be reset before it is read.
    bool Parse(CodePointView text, NormalizationFlags flags);
    // The text is not empty.
    bool IsUrlValid() const noexcept { return !text_.empty(); }
    // Empties the text (capacity kept) and forgets every part; the flags word stays.
    void Reset() noexcept;
    // Room for `length` raised to a power of two, in the text and in the code-point buffer that
    // the first part's normalisation leases.
    void Reserve(std::uint32_t length);

    CodePointView GetText() const noexcept { return {text_.data(), text_.size()}; }
    CodePointView GetScheme() const noexcept { return PartView(scheme_); }
    CodePointView GetUser() const noexcept { return PartView(user_); }
    CodePointView GetPassword() const noexcept { return PartView(password_); }
    CodePointView GetHost() const noexcept { return PartView(host_); }
    CodePointView GetPort() const noexcept { return PartView(port_); }
    CodePointView GetPath() const noexcept { return PartView(path_); }
    // With `drop_separator`, without its "?" (the query of a mailto URL has none).
    CodePointView GetQuery(bool drop_separator) const noexcept;
    // With `drop_separator`, without its "#"; empty for "#" alone.
    CodePointView GetFragment(bool drop_separator) const noexcept;
    // True and the view of `range` when it is a non-empty range of the text; otherwise false and
    // the view as it was.
    bool GetPartView(const PartRange& range, CodePointView& view) const noexcept;

    // The range recorded for a part (kinds 1 to 8), {0, 0} for every other kind.
    PartRange RangeOf(UrlPartKind kind) const noexcept;
    SchemeKind GetSchemeKind() const noexcept { return scheme_kind_; }
    std::int32_t GetPortNumber() const noexcept { return port_number_; }
    NormalizationFlags GetFlags() const noexcept { return flags_; }
    UrlStorageCaches& Caches() noexcept { return caches_; }

    // Appends the text of each segment that has one, in order; `range` takes the text's length
    // before and after.
    void AppendSegments(const SegmentList& segments, PartRange& range);
    // AppendSegments, and the range recorded for `kind` when it is not empty.
    void AppendPart(UrlPartKind kind, const SegmentList& segments);
    // Records `range` for `kind` when it is a non-empty range of the text: the scheme also gets
    // its kind (a scheme that begins one of the names takes the first such name: "ht" is http),
    // the port its number (0 for a text that is no number). Kinds outside 1 to 8 record nothing.
    void SetPartRange(UrlPartKind kind, const PartRange& range);
    // Appends `text` as it is and records its range for `kind`; an empty text does nothing.
    void AppendRawPart(UrlPartKind kind, CodePointView text);
    // The same for a zero-terminated text (null: empty).
    void AppendRawPart(UrlPartKind kind, const char32_t* text);

    // Parses the text again with `range` (a non-empty range of the text) replaced by `text`;
    // without `keep_plus_decoding` the word lacks PlusAsSpace, so that a "+" decoded once is not
    // decoded again. False for another range, and what Parse returns.
    bool ReplacePart(const PartRange& range, CodePointView text, bool keep_plus_decoding);
    // The port written in decimal in place of the port; false without a port.
    bool SetPort(std::int32_t port);
    // The kind's name ("http" to "mailto") in place of the scheme; false without a scheme, and
    // for another kind, which also sets the scheme kind to kUnknown.
    bool SetScheme(SchemeKind kind);

private:
    CodePointView PartView(const PartRange& range) const noexcept;
    bool IsRangeOfText(const PartRange& range) const noexcept;
    void ClassifyScheme();
    void ReadPortNumber();

    UrlStorageCaches caches_;
    CodePointBuffer text_;
    PartRange scheme_;
    SchemeKind scheme_kind_ = SchemeKind::kUnknown;
    PartRange user_;
    PartRange password_;
    PartRange host_;
    PartRange port_;
    std::int32_t port_number_ = 0;
    PartRange path_;
    PartRange query_;
    PartRange fragment_;
    NormalizationFlags flags_;
};

}  // namespace UrlNorm
