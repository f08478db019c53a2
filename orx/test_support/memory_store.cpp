/*
 * Keeps content in a byte vector and serves it through the random-access interface, logging the
 * position and length of reads and writes. Preset failures, a read limit, a reported size and a
 * read hook change what callers see. The bytes and both logs are touched only under the mutex.
 */
#include "orx_test/memory_store.h"

#include <algorithm>
#include <cstring>

namespace orx_test {

orx::result_t MemoryStore::QueryInterface(orx::iid_t iid, void** out)
{
    if (iid == 0 || iid == orx::IRandomAccessIO::interface_id) {
        AddRef();
        *out = static_cast<orx::IRandomAccessIO*>(this);
        return orx::sOk;
    }
    *out = nullptr;
    return orx::eNoInterface;
}

orx::result_t MemoryStore::Read(std::uint64_t position, orx::ByteRange* range)
{
    std::function<void()> hook;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The hook is copied and then run without the lock, so it may call back into this store
        // without deadlock; the read that follows sees its changes.
        hook = on_read_;
    }
    if (hook)
        hook();
    std::lock_guard<std::mutex> lock(mutex_);
    std::uint64_t wanted = static_cast<std::uint64_t>(range->end - range->begin);
    // Logs the length asked for, even when the read then fails or is cut short.
    reads_.push_back({position, wanted});
    if (orx::Failed(read_failure_))
        return read_failure_;
    if (read_limit_ != 0)
        wanted = std::min<std::uint64_t>(wanted, read_limit_);
    // The comparison keeps the unsigned subtraction from wrapping past the end. With 10 bytes,
    // position 8 and 4 wanted, 2 are available; the range's end moves to begin + 2 and the result
    // is still sOk.
    const std::uint64_t available = position < bytes_.size() ? bytes_.size() - position : 0;
    const std::uint64_t count = std::min(wanted, available);
    if (count)
        std::memcpy(range->begin, bytes_.data() + position, count);
    range->end = range->begin + count;
    return orx::sOk;
}

orx::result_t MemoryStore::Write(std::uint64_t position, const orx::ConstByteRange* range)
{
    std::lock_guard<std::mutex> lock(mutex_);
    const std::uint64_t count = static_cast<std::uint64_t>(range->end - range->begin);
    writes_.push_back({position, count});
    if (orx::Failed(write_failure_))
        return write_failure_;
    // A gap is filled with zeros: writing 2 bytes at 6 into 4 bytes grows them to 8, with 4 and 5
    // zero.
    if (bytes_.size() < position + count)
        bytes_.resize(position + count);
    if (count)
        std::memcpy(bytes_.data() + position, range->begin, count);
    return orx::sOk;
}

orx::result_t MemoryStore::Flush()
{
    ++flushes_;
    return flush_failure_;
}

orx::result_t MemoryStore::GetSize(std::uint64_t* size)
{
    if (orx::Failed(size_failure_))
        return size_failure_;
    std::lock_guard<std::mutex> lock(mutex_);
    *size = reported_size_ ? *reported_size_ : bytes_.size();
    return orx::sOk;
}

// Changes only what GetSize answers; Read and Write keep to the real length.
void MemoryStore::ReportSize(std::uint64_t size)
{
    std::lock_guard<std::mutex> lock(mutex_);
    reported_size_ = size;
}

orx::result_t MemoryStore::SetSize(std::uint64_t size)
{
    std::lock_guard<std::mutex> lock(mutex_);
    bytes_.resize(size);
    return orx::sOk;
}

void MemoryStore::OnRead(std::function<void()> hook)
{
    std::lock_guard<std::mutex> lock(mutex_);
    on_read_ = std::move(hook);
}

std::vector<std::uint8_t> MemoryStore::bytes() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return bytes_;
}

std::vector<StoreCall> MemoryStore::reads() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return reads_;
}

std::vector<StoreCall> MemoryStore::writes() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return writes_;
}

}  // namespace orx_test
