// The sink of the 8-bit URL splitter: the ranges of the scheme, host, port, path and query in
// the input text. User information, fragment and separators never reach it.
#pragma once

#include <cstdint>

#include "netloom/source/url_normalizer/url_splitter.h"

namespace UrlNorm {

class UrlSpans final : public UrlSplitSink<char> {
public:
    // Both null when the part is empty or was never reported.
    struct Span {
        const char* begin = nullptr;
        const char* end = nullptr;

        bool empty() const { return begin == end; }
        std::uint32_t size() const { return static_cast<std::uint32_t>(end - begin); }
    };

    // The last range reported for each kind.
    void Report(UrlPartKind kind, const char* start, std::uint32_t length) override;
    void ReportSeparator(UrlPartKind, const char*, std::uint32_t) override {}

    Span scheme;
    Span host;
    Span port;
    Span path;
    Span query;
};

}  // namespace UrlNorm
