/*
 * A trace sink for tests that stores a copy of each record it is given. Write may run on several
 * threads while a test reads, so the list is guarded by a mutex and handed out as a copy.
 */
#include "orx_test/capturing_sink.h"

namespace orx_test {

namespace {

// A pair of null pointers also becomes an empty string.
std::string Range(const char* begin, const char* end)
{
    return begin == end ? std::string() : std::string(begin, end);
}

}  // namespace

std::uint32_t CapturingSink::AddRef() { return ++refs_; }

// Reaching zero deletes nothing; whoever created the sink destroys it.
std::uint32_t CapturingSink::Release() { return --refs_; }

orx::result_t CapturingSink::QueryInterface(orx::iid_t iid, void** out)
{
    if (iid == 0 || iid == orx::ITraceSink::interface_id) {
        // The caller receives a reference of its own and has to release it.
        AddRef();
        *out = static_cast<orx::ITraceSink*>(this);
        return orx::sOk;
    }
    *out = nullptr;
    return orx::eNoInterface;
}

orx::result_t CapturingSink::Write(const orx::TraceRecord* record)
{
    CapturedRecord copy;
    copy.message = Range(record->message_begin, record->message_end);
    copy.prefix = Range(record->prefix_begin, record->prefix_end);
    copy.body = Range(record->body_begin, record->body_end);
    copy.category = Range(record->category_begin, record->category_end);
    // Range makes null and empty look alike, so these flags keep the difference for tests.
    copy.message_null = !record->message_begin && !record->message_end;
    copy.prefix_null = !record->prefix_begin && !record->prefix_end;
    copy.category_null = !record->category_begin && !record->category_end;
    copy.thread_id = record->thread_id;
    copy.context_number = record->context_number;
    copy.time = record->time;
    copy.level = record->level;
    copy.process_id = record->process_id;
    // Taken only after the copying, which needs no shared state, to keep the locked part short.
    std::lock_guard<std::mutex> lock(mutex_);
    records_.push_back(std::move(copy));
    return result_;
}

std::vector<CapturedRecord> CapturingSink::records() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return records_;
}

std::size_t CapturingSink::count() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return records_.size();
}

}  // namespace orx_test
