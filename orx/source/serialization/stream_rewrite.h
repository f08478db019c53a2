// Replacing the whole content of a stream with a new document so that a failing write does not
// destroy the document stored before.
#pragma once

#include <cstdint>
#include <string_view>

#include "orx/result_codes.h"

namespace orx {

class IIO;

// The step of a rewrite that failed, for callers that report where.
enum class RewriteStep { kNone, kSeek, kWrite, kSetSize, kFlush };

struct RewriteOutcome {
    result_t result = sOk;
    RewriteStep failed = RewriteStep::kNone;
};

// The largest old content that a rewrite keeps to write back.
inline constexpr std::uint64_t kMaxKeptContent = 64u * 1024 * 1024;

// The old content is read first (size, rewind, reads to the end) where the stream allows it and
// it is at most kMaxKeptContent; the text is then written from the start in calls of at most
// `max_chunk` bytes, each continuing where the stream stopped taking bytes (a call that takes
// none without an error is a full device: eOutOfSpace); the stream is cut to the text's length
// when it was longer, and flushed. When writing, cutting or flushing fails, the old content is
// written back before the failure is returned. A stream whose old content cannot be kept (one
// that cannot be read, such as a write-only one) gets the plain sequence: rewind, set the size,
// write, flush. The result is the flush's on success.
RewriteOutcome RewriteStreamKeepingOld(IIO& stream, std::string_view text,
                                       std::uint32_t max_chunk);

}  // namespace orx
