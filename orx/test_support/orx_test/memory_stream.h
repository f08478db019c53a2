// An IIO double over bytes in memory, with chosen failures: a reported size other than the
// bytes held, a failing call, and a capacity beyond which writes take nothing.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "orx/iio.h"

namespace orx_test {

// Serves reads and writes from one string through a single shared position: Seek sets it, Read and
// Write advance it by the bytes they took, and SetSize leaves it alone. The setters script
// failures and limits that later calls consult. A scripted failure returns before bytes, position
// or out parameters change, though Read, Write and Flush still count the call. Only the reference
// count is atomic, so use from several threads needs outside locking.
class MemoryStream final : public orx::IIO {
public:
    explicit MemoryStream(std::string bytes = {}) : bytes_(std::move(bytes)) {}
    MemoryStream(const MemoryStream&) = delete;
    MemoryStream& operator=(const MemoryStream&) = delete;

    std::uint32_t AddRef() override { return ++refs_; }
    // Reaching 0 deletes nothing: whoever created the object ends its life.
    std::uint32_t Release() override { return --refs_; }
    orx::result_t QueryInterface(orx::iid_t iid, void** out) override
    {
        if (iid != orx::IObject::interface_id && iid != orx::IIO::interface_id) {
            *out = nullptr;
            return orx::eNoInterface;
        }
        AddRef();
        *out = static_cast<orx::IIO*>(this);
        return orx::sOk;
    }

    orx::result_t Read(void* buffer, std::uint32_t size, std::uint32_t* read) override
    {
        ++reads_;
        if (read_failure_ != orx::sOk)
            return read_failure_;
        // A Seek or a shrinking SetSize can leave the position past the end; the test keeps the
        // unsigned subtraction from wrapping.
        const std::size_t left = position_ < bytes_.size() ? bytes_.size() - position_ : 0;
        // With 10 bytes held, position 8 and size 4, this takes 2; the end of the data shows only
        // as a short count with sOk.
        const std::size_t taken = std::min<std::size_t>({left, size, read_chunk_});
        std::memcpy(buffer, bytes_.data() + position_, taken);
        position_ += taken;
        *read = static_cast<std::uint32_t>(taken);
        return orx::sOk;
    }
    orx::result_t Write(const void* buffer, std::uint32_t size, std::uint32_t* written) override
    {
        ++writes_;
        // Only the start position counts: with the failure set at 10, a write of 8 bytes from 6
        // succeeds whole and the next one, from 14, fails.
        if (write_failure_ != orx::sOk && position_ >= write_failure_at_)
            return write_failure_;
        // A full store is no error: at capacity 10 and position 8, a write of 4 bytes takes 2 and
        // the next takes 0, both with sOk.
        const std::size_t room = capacity_ > position_ ? capacity_ - position_ : 0;
        const std::size_t taken = std::min<std::size_t>({room, size, write_chunk_});
        // Grows only, so overwriting the middle keeps the tail; a gap left by seeking past the end
        // is filled with zeros.
        if (bytes_.size() < position_ + taken)
            bytes_.resize(position_ + taken);
        std::memcpy(&bytes_[position_], buffer, taken);
        position_ += taken;
        *written = static_cast<std::uint32_t>(taken);
        return orx::sOk;
    }
    orx::result_t Seek(std::uint32_t origin, std::int64_t offset, std::int64_t* position) override
    {
        if (origin != orx::kSeekFromStart)
            return orx::eNotSupported;
        position_ = static_cast<std::size_t>(offset);
        if (position)
            *position = offset;
        return orx::sOk;
    }
    orx::result_t GetPosition(std::int64_t* position) override
    {
        *position = static_cast<std::int64_t>(position_);
        return orx::sOk;
    }
    orx::result_t GetSize(std::uint64_t* size) override
    {
        // A failure code wins over a reported size.
        if (size_failure_ != orx::sOk)
            return size_failure_;
        *size = reported_size_ ? *reported_size_ : bytes_.size();
        return orx::sOk;
    }
    orx::result_t SetSize(std::uint64_t size) override
    {
        if (set_size_failure_ != orx::sOk)
            return set_size_failure_;
        // Added bytes are zeros, and the capacity limit is not applied here.
        bytes_.resize(static_cast<std::size_t>(size));
        return orx::sOk;
    }
    orx::result_t Flush() override
    {
        ++flushes_;
        return flush_failure_;
    }

    const std::string& bytes() const { return bytes_; }
    std::uint32_t refs() const { return refs_; }
    int reads() const { return reads_; }
    int flushes() const { return flushes_; }
    int writes() const { return writes_; }

    // Affects GetSize alone; Read still stops at the bytes held.
    void ReportSize(std::uint64_t size) { reported_size_ = size; }
    void FailGetSize(orx::result_t code) { size_failure_ = code; }
    void FailRead(orx::result_t code) { read_failure_ = code; }
    // Writes stop taking bytes at this position (a full device).
    void LimitCapacity(std::size_t capacity) { capacity_ = capacity; }
    // At most this many bytes per Read or Write call.
    void LimitReadChunk(std::size_t chunk) { read_chunk_ = chunk; }
    void LimitWriteChunk(std::size_t chunk) { write_chunk_ = chunk; }
    // A Write that starts at or beyond `position` fails with `code` (sOk: none fails).
    void FailWriteAt(std::size_t position, orx::result_t code)
    {
        write_failure_at_ = position;
        write_failure_ = code;
    }
    void FailSetSize(orx::result_t code) { set_size_failure_ = code; }
    void FailFlush(orx::result_t code) { flush_failure_ = code; }

private:
    std::atomic<std::uint32_t> refs_{0};
    std::string bytes_;
    std::size_t position_ = 0;
    // Empty means the real size, so a reported size of 0 stays distinct.
    std::optional<std::uint64_t> reported_size_;
    orx::result_t size_failure_ = orx::sOk;
    orx::result_t read_failure_ = orx::sOk;
    std::size_t capacity_ = SIZE_MAX;
    std::size_t read_chunk_ = SIZE_MAX;
    std::size_t write_chunk_ = SIZE_MAX;
    std::size_t write_failure_at_ = 0;
    orx::result_t write_failure_ = orx::sOk;
    orx::result_t set_size_failure_ = orx::sOk;
    orx::result_t flush_failure_ = orx::sOk;
    int reads_ = 0;
    int writes_ = 0;
    int flushes_ = 0;
};

}  // namespace orx_test
