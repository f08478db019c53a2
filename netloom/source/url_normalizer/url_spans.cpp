/*
 * Keeps pointer ranges into the caller's text for five part kinds, so the text must outlive them.
 */
#include "netloom/source/url_normalizer/url_spans.h"

namespace UrlNorm {

void UrlSpans::Report(UrlPartKind kind, const char* start, std::uint32_t length)
{
    // A zero length stores two nulls, even over an earlier range.
    Span* span = nullptr;
    switch (kind) {
    case UrlPartKind::Scheme: span = &scheme; break;
    case UrlPartKind::Host: span = &host; break;
    case UrlPartKind::Port: span = &port; break;
    case UrlPartKind::Path: span = &path; break;
    case UrlPartKind::Query: span = &query; break;
    default: return;
    }
    *span = length == 0 ? Span{} : Span{start, start + length};
}

}  // namespace UrlNorm
