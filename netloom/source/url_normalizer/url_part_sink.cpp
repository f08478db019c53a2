/*
 * Normalises one part in vectors borrowed from the storage's caches and appends the resulting
 * segments.
 */
#include "netloom/source/url_normalizer/url_part_sink.h"

#include "netloom/source/url_normalizer/part_normalizer.h"
#include "netloom/source/url_normalizer/url_storage.h"

namespace UrlNorm {

void UrlPartSink::Emit(UrlPartKind kind, CodePointView text)
{
    UrlStorageCaches& caches = storage_.Caches();
    // Both leases are held until Emit returns, so the vectors stay borrowed through AppendPart.
    const VectorCache<char32_t>::Lease buffer = caches.points.Take();
    const VectorCache<CodePointView>::Lease segments = caches.segments.Take();
    PartNormalizer(flags_, *buffer).Normalize(caches, kind, text, *segments);
    storage_.AppendPart(kind, *segments);
}

}  // namespace UrlNorm
