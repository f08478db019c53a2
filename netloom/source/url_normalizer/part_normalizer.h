// The normalisation of one part of a URL as the splitter reports it to the URL storage: whether
// the flags word keeps it, what is done to a host (escapes decoded, the name converted, "www."
// and trailing dots dropped) and to a path (duplicate slashes and dot segments removed, trailing
// slashes dropped), and the character transform of what is kept. A normalised host names the
// host the text names: what decoding made that could read as structure is escaped again, and an
// "xn--" label whose Unicode form would disguise it stays as it is (host_label_walk.h).
#pragma once

#include <cstdint>

#include "netloom/source/url_normalizer/code_point_view.h"
#include "netloom/source/url_normalizer/normalization_flags.h"
#include "netloom/source/url_normalizer/url_part_kind.h"
#include "netloom/source/url_normalizer/url_storage_caches.h"

namespace UrlNorm {

// Where a scheme that fails its check is refused.
inline constexpr const char* kUrlnormSource = "netloom/source/url_normalizer/urlnorm";
inline constexpr std::int32_t kInvalidSchemeLine = 260;

class PartNormalizer {
public:
    // `output` is a buffer the caller leased; it receives the normalised text.
    PartNormalizer(NormalizationFlags flags, CodePointBuffer& output) noexcept
        : flags_(flags), output_(output)
    {
    }

    // Appends at most one segment to `out`: the output buffer's text, when the flags keep the
    // part and it does not normalise to nothing. Every other buffer and list comes from
    // `caches`. Throws orx::ResultCodeException 0x8000004B "URL scheme is invalid" for a kept
    // scheme that is not a letter followed by letters, digits, "+", "-" and ".", and
    // orx::InvalidArgumentException for a host holding a zero character (the host conversions
    // would end it there); the caches' and the vectors' failures pass.
    void Normalize(UrlStorageCaches& caches, UrlPartKind kind, CodePointView text,
                   SegmentList& out);

private:
    bool Keeps(UrlPartKind kind) const;
    void FillHost(UrlStorageCaches& caches, CodePointView host, CodePointBuffer& converted,
                  SegmentList& working) const;
    void CleanPath(SegmentList& working, CodePointBuffer& rebuild) const;
    void Transform(UrlPartKind kind, const SegmentList& working, SegmentList& out);

    NormalizationFlags flags_;
    CodePointBuffer& output_;
};

// Empties `buffer`, copies the view's characters into it and makes the view refer to them; an
// empty view stays empty and refers to the buffer's start. The view must not lie in the buffer.
void CopyViewToBuffer(CodePointView& view, CodePointBuffer& buffer);

}  // namespace UrlNorm
