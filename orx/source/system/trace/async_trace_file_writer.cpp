/*
 * Queues trace records in a ring buffer and has one background thread write them to the file, so
 * that a caller mostly pays for a copy and not for the disk. Callers add bytes at write_ and the
 * thread removes them at read_; state_mutex_ guards both, together with the request flags and the
 * latest results. Switches and flushes are flags that the thread picks up at its next wake-up
 * while the caller waits on an event. Start must come before Initialize, which waits for the
 * thread to open the first file.
 */
#include "orx/async_trace_file_writer.h"

#include <algorithm>
#include <cstring>
#include <system_error>

#include "condition_event.h"
#include "orx/exception_mapping.h"
#include "orx/file_io.h"
#include "trace_writer_creation.h"

namespace orx {

AsyncTraceFileWriter::AsyncTraceFileWriter(IServiceLocator* locator)
    : ObjectRootEx(locator), file_name_(GetAllocator()), header_text_(GetAllocator()),
      ring_(kRingSize, '\0')
{
}

AsyncTraceFileWriter::~AsyncTraceFileWriter()
{
    // Without a thread, Start failed or never ran: wake_ may be null and there is nothing to stop.
    if (!thread_.joinable())
        return;
    {
        StateLock state(state_mutex_);
        stop_ = true;
        wake_->Set();
    }
    // The state lock is released by now, as the thread needs it to write out the ring and see
    // stop_.
    thread_.join();
}

result_t AsyncTraceFileWriter::Start()
{
    for (std::unique_ptr<ConditionEvent>* event : {&wake_, &switched_, &space_, &flushed_}) {
        const result_t created = ConditionEvent::Create(ConditionEvent::ResetMode::kAuto, event);
        if (Failed(created))
            return created;
    }
    try {
        thread_ = std::thread([this] { Run(); });
    } catch (const std::system_error& error) {
        return ErrnoToResult(error.code().value());
    }
    return sOk;
}

result_t AsyncTraceFileWriter::Initialize(const char16_t* file_name, const char* header_text)
{
    if (!file_name)
        return eInvalidArg;
    if (header_text) {
        string8_t text(header_text, GetAllocator());
        StateLock state(state_mutex_);
        header_text_.swap(text);
    }
    // The first file is opened whatever the name, an empty one too.
    return RequestSwitch(file_name, false);
}

// --- callers

void AsyncTraceFileWriter::WakeUp(bool forced)
{
    // Called with the state lock held. woken_ means that a wake-up is already under way and the
    // thread will see the new bytes, so another Set is spared.
    if (!forced && woken_)
        return;
    wake_->Set();
    woken_ = true;
}

result_t AsyncTraceFileWriter::Append(StateLock& state, const char* begin, const char* end)
{
    const char* data = begin;
    std::size_t size = begin == end ? 0 : static_cast<std::size_t>(end - begin);
    while (size != 0) {
        // Room is counted up to the end of the ring only, so a piece that wraps takes two rounds.
        // With w = 40 and r = 100 it is 59, with w = 100 and r = 40 it is kRingSize - 100.
        const std::uint32_t w = write_;
        const std::uint32_t r = read_;
        // One byte always stays free, so that a full ring never looks empty.
        const std::uint32_t room =
            w < r ? r - 1 - w : (r == 0 ? kRingSize - 1 - w : kRingSize - w);
        if (room == 0) {
            WakeUp(true);
            state.unlock();
            // The signal may be left over from an earlier span, so the room is worked out again
            // after it.
            const result_t waited = space_->Wait();
            state.lock();
            if (Failed(waited))
                return waited;
            continue;
        }
        const std::uint32_t copied =
            static_cast<std::uint32_t>(std::min<std::size_t>(room, size));
        std::memcpy(ring_.data() + w, data, copied);
        write_ = (w + copied) & kRingMask;
        data += copied;
        size -= copied;
    }
    return sOk;
}

result_t AsyncTraceFileWriter::Write(const TraceRecord* record)
{
    if (!IsWritableRecord(record))
        return eInvalidArg;
    return CallGuarded([&] {
        // Other writers wait, so that the bytes of one record stay together in the ring.
        std::lock_guard<std::mutex> writing(write_mutex_);
        StateLock state(state_mutex_);
        static constexpr char kNewline = '\n';
        result_t queued = Append(state, record->prefix_begin, record->prefix_end);
        if (Succeeded(queued))
            queued = Append(state, record->body_begin, record->body_end);
        if (Succeeded(queued))
            queued = Append(state, &kNewline, &kNewline + 1);
        if (Failed(queued))
            return queued;
        WakeUp(false);
        // The record is only queued so far; this is the result of the latest span the thread
        // wrote, usually of earlier records.
        return last_write_;
    });
}

result_t AsyncTraceFileWriter::RequestSwitch(const char16_t* name, bool unless_current)
{
    if (!name)
        return eInvalidArg;
    return CallGuarded([&] {
        // Held over the wait too, so that switched_ and last_open_ answer this request and no
        // other.
        std::lock_guard<std::mutex> switching(switch_mutex_);
        string_t replacement(name, GetAllocator());
        StateLock state(state_mutex_);
        if (unless_current && replacement == file_name_)
            return sOk;
        file_name_.swap(replacement);
        switch_requested_ = true;
        WakeUp(true);
        state.unlock();
        const result_t waited = switched_->Wait();
        state.lock();
        return Failed(waited) ? waited : last_open_;
    });
}

result_t AsyncTraceFileWriter::SetFileName(const char16_t* name)
{
    return RequestSwitch(name, true);
}

result_t AsyncTraceFileWriter::GetFileName(string_t& out)
{
    return CallGuarded([&] {
        StateLock state(state_mutex_);
        out = file_name_;
        return sOk;
    });
}

result_t AsyncTraceFileWriter::Flush()
{
    return CallGuarded([&] {
        std::lock_guard<std::mutex> flushing(flush_mutex_);
        {
            StateLock state(state_mutex_);
            flush_requested_ = true;
            WakeUp(true);
        }
        return flushed_->Wait();
    });
}

// --- the writer thread

void AsyncTraceFileWriter::Run()
{
    for (;;) {
        wake_->Wait();
        StateLock state(state_mutex_);
        // Taken before the ring is written: a flush asked for during the writing waits for the
        // next pass, for which its caller has set wake_.
        const bool flush = flush_requested_;
        flush_requested_ = false;
        woken_ = false;
        if (switch_requested_) {
            // Whatever happens, the caller waiting for the switch gets an answer.
            try {
                SwitchFile(state);
            } catch (...) {
                last_open_ = ManageCurrentException();
            }
            switch_requested_ = false;
            switched_->Set();
        }
        WriteSpans(state);
        // Read under the same hold of the lock in which WriteSpans found the ring empty, so no
        // record is left behind.
        const bool stop = stop_;
        state.unlock();
        if (flush) {
            output_.Sync();
            flushed_->Set();
        }
        if (stop) {
            output_.CloseWithFooter(&DateTime::Current);
            return;
        }
    }
}

// The state lock is held throughout, so no record can slip in between the last bytes of the old
// file and the opening of the new one. With no file open, the ring is left for WriteSpans to put
// into the new file.
void AsyncTraceFileWriter::SwitchFile(StateLock& /*state*/)
{
    if (output_.is_open()) {
        if (Drain())
            space_->Set();
        output_.CloseWithFooter(&DateTime::Current);
    }
    const string_t name(file_name_);
    last_open_ = output_.Open(name, detail::FileIO::kOpenAlways);
    if (Succeeded(last_open_))
        last_open_ = output_.WriteHeader(header_text_, DateTime::Current());
}

void AsyncTraceFileWriter::WriteSpans(StateLock& state)
{
    for (;;) {
        // Content that wraps takes two turns: with read_ = 100 and write_ = 40, first 100 to the
        // ring's end, then 0 to 40.
        const std::uint32_t begin = read_;
        const std::uint32_t end = write_ >= begin ? write_ : kRingSize;
        if (begin == end)
            return;
        // The span belongs to this thread until read_ moves past it.
        state.unlock();
        const result_t written = output_.Write(ring_.data() + begin, end - begin);
        state.lock();
        // The bytes leave the ring whatever the write's outcome.
        read_ = end & kRingMask;
        last_write_ = written;
        space_->Set();
    }
}

// Unlike WriteSpans it keeps the lock and does not record the write results.
bool AsyncTraceFileWriter::Drain()
{
    bool wrote = false;
    while (read_ != write_) {
        const std::uint32_t end = write_ >= read_ ? write_ : kRingSize;
        output_.Write(ring_.data() + read_, end - read_);
        read_ = end & kRingMask;
        wrote = true;
    }
    return wrote;
}

// --- creation

result_t AsyncTraceFileWriter::Create(IServiceLocator* locator, const char16_t* file_name,
                                      const char* header_text, const ConstByteRange* output_key,
                                      ITraceSink** out) noexcept
{
    return trace_detail::CreateTraceFileSink<AsyncTraceFileWriter>(
        locator, output_key, out, [&](AsyncTraceFileWriter& writer) {
            const result_t started = writer.Start();
            if (Failed(started)) {
                detail::TraceConstructionFailure(locator, started);
                return started;
            }
            return writer.Initialize(file_name, header_text);
        });
}

}  // namespace orx
