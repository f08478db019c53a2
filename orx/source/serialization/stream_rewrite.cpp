#include "stream_rewrite.h"

#include <algorithm>
#include <string>

#include "orx/iio.h"

namespace orx {

namespace {

constexpr std::uint32_t kReadPiece = 0x10000;

// The old content, read from the start to its end; false (and nothing kept) when the stream
// cannot tell its size, cannot be read or holds more than kMaxKeptContent.
bool ReadOld(IIO& stream, std::string& old)
{
    std::uint64_t size = 0;
    if (Failed(stream.GetSize(&size)) || size > kMaxKeptContent)
        return false;
    if (size == 0)
        return true;
    if (Failed(stream.Seek(kSeekFromStart, 0, nullptr)))
        return false;
    // The reported size is a hint only: the reads decide how much there is.
    for (;;) {
        const std::size_t at = old.size();
        if (at > kMaxKeptContent) {
            old.clear();
            return false;
        }
        old.resize(at + kReadPiece);
        std::uint32_t read = 0;
        const result_t result = stream.Read(&old[at], kReadPiece, &read);
        old.resize(at + std::min(read, kReadPiece));
        if (Failed(result)) {
            old.clear();
            return false;
        }
        if (read == 0)
            return true;
    }
}

result_t WriteAll(IIO& stream, std::string_view text, std::uint32_t max_chunk)
{
    while (!text.empty()) {
        const auto chunk =
            static_cast<std::uint32_t>(std::min<std::size_t>(text.size(), max_chunk));
        std::uint32_t written = 0;
        const result_t result = stream.Write(text.data(), chunk, &written);
        if (Failed(result))
            return result;
        if (written == 0 || written > chunk)
            return eOutOfSpace;
        text.remove_prefix(written);
    }
    return sOk;
}

// Best effort: the failure that started it is what the caller reports. The stream is cut back
// only when the new text had made it longer.
void WriteBack(IIO& stream, const std::string& old, std::size_t written, std::uint32_t max_chunk)
{
    if (Failed(stream.Seek(kSeekFromStart, 0, nullptr)))
        return;
    if (Failed(WriteAll(stream, old, max_chunk)))
        return;
    if (written > old.size() && Failed(stream.SetSize(old.size())))
        return;
    stream.Flush();
}

}  // namespace

RewriteOutcome RewriteStreamKeepingOld(IIO& stream, std::string_view text,
                                       std::uint32_t max_chunk)
{
    max_chunk = std::max<std::uint32_t>(max_chunk, 1);
    std::string old;
    const bool kept = ReadOld(stream, old);
    result_t result = stream.Seek(kSeekFromStart, 0, nullptr);
    if (Failed(result))
        return {result, RewriteStep::kSeek};

    RewriteStep step = RewriteStep::kWrite;
    if (!kept) {
        // The plain sequence: nothing can be put back, so the size is set first.
        step = RewriteStep::kSetSize;
        result = stream.SetSize(text.size());
        if (Succeeded(result)) {
            step = RewriteStep::kWrite;
            result = WriteAll(stream, text, max_chunk);
        }
    } else {
        result = WriteAll(stream, text, max_chunk);
        // A text at least as long as the old content has replaced all of it already.
        if (Succeeded(result) && text.size() < old.size()) {
            step = RewriteStep::kSetSize;
            result = stream.SetSize(text.size());
        }
    }
    if (Succeeded(result)) {
        step = RewriteStep::kFlush;
        result = stream.Flush();
    }
    if (Failed(result)) {
        if (kept)
            WriteBack(stream, old, text.size(), max_chunk);
        return {result, step};
    }
    return {result, RewriteStep::kNone};
}

}  // namespace orx
