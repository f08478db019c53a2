// The sink of the URL splitter's code-point instance during one parse of a URL storage: each
// report is normalised as a part of its kind and appended to the storage. It keeps its own copy
// of the flags word, which the news and mailto schemes change for the rest of the parse.
#pragma once

#include <cstdint>

#include "netloom/source/url_normalizer/code_point_view.h"
#include "netloom/source/url_normalizer/normalization_flags.h"
#include "netloom/source/url_normalizer/url_splitter.h"

namespace UrlNorm {

class UrlStorage;

class UrlPartSink final : public UrlSplitSink<char32_t> {
public:
    UrlPartSink(UrlStorage& storage, NormalizationFlags flags) noexcept
        : storage_(storage), flags_(flags)
    {
    }

    // Normalises `text` as a part of `kind` with the sink's word and appends what is kept.
    void Emit(UrlPartKind kind, CodePointView text);

    void Report(UrlPartKind kind, const char32_t* start, std::uint32_t length) override
    {
        Emit(kind, {start, length});
    }
    void ReportSeparator(UrlPartKind kind, const char32_t* text, std::uint32_t length) override
    {
        Emit(kind, {text, length});
    }
    // A news URL is copied without case mapping.
    void OnNewsScheme() override { flags_ |= Opaque; }
    // The address of a mailto URL, reported as its query, is always kept and copied as it is.
    void OnMailtoScheme() override
    {
        flags_ = (flags_ & ~(SpaceAsEscape | KeepReservedEscapes)) | Opaque | KeepQuery;
    }

    NormalizationFlags flags() const noexcept { return flags_; }

private:
    UrlStorage& storage_;
    NormalizationFlags flags_;
};

}  // namespace UrlNorm
