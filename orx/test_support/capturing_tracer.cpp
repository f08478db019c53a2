/*
 * A tracer for tests that hands out heap buffers as records and keeps what is written in them.
 * AllocMessage creates or grows a buffer and notes it in `open_` with its level; WriteMessage
 * turns it into a line, frees it and removes the entry. Tests can refuse new records, make growth
 * fail and read back the calls, all through copies taken under the mutex.
 */
#include "orx_test/capturing_tracer.h"

#include <cstdlib>
#include <cstring>

namespace orx_test {

CapturingTracer::~CapturingTracer()
{
    // Frees records that were allocated but never written.
    for (auto& [record, level] : open_)
        std::free(record);
}

std::uint32_t CapturingTracer::AddRef() { return ++refs_; }

// Reaching zero deletes nothing; the creator owns the tracer.
std::uint32_t CapturingTracer::Release() { return --refs_; }

orx::result_t CapturingTracer::QueryInterface(orx::iid_t iid, void** out)
{
    if (iid == 0 || iid == orx::ITracer::interface_id) {
        AddRef();
        *out = static_cast<orx::ITracer*>(this);
        return orx::sOk;
    }
    *out = nullptr;
    return orx::eNoInterface;
}

orx::result_t CapturingTracer::AllocMessage(std::uint32_t level, char** record, std::uint32_t size)
{
    ++alloc_calls_;
    if (!record)
        return orx::eInvalidArg;
    std::lock_guard<std::mutex> lock(mutex_);
    // Logged before the checks below, so refused calls appear too.
    alloc_log_.push_back({level, *record != nullptr, size});
    if (*record) {
        // A pointer this tracer did not hand out, or one already written, is refused before
        // realloc could touch it.
        auto it = open_.find(*record);
        if (it == open_.end())
            return orx::eInvalidArg;
        growth_sizes_.push_back(size);
        ++growths_;
        char* grown = nullptr;
        // With 0, growth is never made to fail; with 3, the first two growths work and the third
        // and later ones fail.
        if (fail_growth_from_ == 0 || growths_ < fail_growth_from_)
            grown = static_cast<char*>(std::realloc(*record, size ? size : 1));
        const std::uint32_t kept_level = it->second;
        if (!grown) {
            // The old block is still valid here, whether realloc failed or was skipped. It is
            // freed and the caller's pointer set to null, so the caller must not write or free the
            // record again.
            std::free(*record);
            open_.erase(it);
            *record = nullptr;
            return orx::eOutOfMemory;
        }
        // The address is the key and realloc may move the block, so the entry is made anew. It
        // keeps its first level; the `level` passed when growing is ignored.
        open_.erase(it);
        open_[grown] = kept_level;
        *record = grown;
        return orx::sOk;
    }
    // With `level_` at 3, levels 0 to 3 pass and 4 is refused.
    if (level > level_ || !accepting_)
        return orx::eNotMatched;
    // At least one byte is requested, because malloc(0) may return null and look like a failure.
    char* fresh = static_cast<char*>(std::malloc(size ? size : 1));
    if (!fresh)
        return orx::eOutOfMemory;
    open_[fresh] = level;
    *record = fresh;
    return orx::sOk;
}

orx::result_t CapturingTracer::WriteMessage(char* record, std::int32_t length)
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = open_.find(record);
    if (it == open_.end())
        return orx::eInvalidArg;
    // A negative length means the text ends at its null character; any other must lie within the
    // allocated size.
    const std::size_t n = length < 0 ? std::strlen(record) : static_cast<std::size_t>(length);
    lines_.push_back({it->second, std::string(record, n)});
    std::free(record);
    open_.erase(it);
    return orx::sOk;
}

orx::result_t CapturingTracer::SetSink(orx::ITraceSink* sink)
{
    // Only kept for GetSink; written lines are not passed on to it.
    sink_ = sink;
    return orx::sOk;
}

orx::result_t CapturingTracer::GetSink(orx::ITraceSink** out)
{
    *out = sink_;
    return orx::sOk;
}

orx::result_t CapturingTracer::SetLevel(std::uint32_t level)
{
    // Affects new records only; those already open can still grow and be written.
    level_ = level;
    return orx::sOk;
}

orx::result_t CapturingTracer::GetLevel(std::uint32_t* out)
{
    *out = level_;
    return orx::sOk;
}

std::vector<TracedLine> CapturingTracer::lines() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
}

std::vector<std::string> CapturingTracer::texts_at(std::uint32_t level) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> texts;
    for (const TracedLine& line : lines_)
        if (line.level == level)
            texts.push_back(line.text);
    return texts;
}

std::string CapturingTracer::joined() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::string all;
    for (const auto& line : lines_)
        all += line.text + "\n";
    return all;
}

std::vector<std::uint32_t> CapturingTracer::growth_sizes() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return growth_sizes_;
}

std::vector<AllocCall> CapturingTracer::alloc_log() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return alloc_log_;
}

std::size_t CapturingTracer::open_records() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return open_.size();
}

void CapturingTracer::clear()
{
    // Open records and the growth count stay, so a planned growth failure keeps counting across a
    // clear.
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.clear();
    growth_sizes_.clear();
    alloc_log_.clear();
}

}  // namespace orx_test
