// An IRandomAccessIO double over a byte vector, for the views of the memory cache: it records
// every call, can fail reads, writes, flushes and the size query with a chosen code, can cut
// reads short, and can run a hook inside Read (to hold a caller there). It lives on the test's
// stack: a count of 0 destroys nothing.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "orx/irandom_access_io.h"

namespace orx_test {

struct StoreCall {
    std::uint64_t position;
    std::uint64_t length;
};

inline bool operator==(const StoreCall& a, const StoreCall& b)
{
    return a.position == b.position && a.length == b.length;
}

class MemoryStore final : public orx::IRandomAccessIO {
public:
    explicit MemoryStore(std::vector<std::uint8_t> bytes = {}) : bytes_(std::move(bytes)) {}
    MemoryStore(const MemoryStore&) = delete;
    MemoryStore& operator=(const MemoryStore&) = delete;

    std::uint32_t AddRef() override { return ++refs_; }
    std::uint32_t Release() override { return --refs_; }
    orx::result_t QueryInterface(orx::iid_t iid, void** out) override;

    // Copies what the store holds from `position` on (nothing at or past its end).
    orx::result_t Read(std::uint64_t position, orx::ByteRange* range) override;
    // Grows the store with zeros up to the end of the data when needed.
    orx::result_t Write(std::uint64_t position, const orx::ConstByteRange* range) override;
    orx::result_t Flush() override;
    orx::result_t GetSize(std::uint64_t* size) override;
    orx::result_t SetSize(std::uint64_t size) override;

    // Every later call of the kind returns `code` (sOk: works again) and changes nothing.
    void FailReads(orx::result_t code) { read_failure_ = code; }
    void FailWrites(orx::result_t code) { write_failure_ = code; }
    void FailFlush(orx::result_t code) { flush_failure_ = code; }
    void FailGetSize(orx::result_t code) { size_failure_ = code; }
    // Reads deliver at most `limit` bytes (0: no limit).
    void LimitReads(std::uint32_t limit) { read_limit_ = limit; }
    // GetSize reports `size` from now on, whatever the store holds.
    void ReportSize(std::uint64_t size);
    // Runs at the start of every Read, outside the store's lock.
    void OnRead(std::function<void()> hook);

    std::vector<std::uint8_t> bytes() const;
    std::vector<StoreCall> reads() const;
    std::vector<StoreCall> writes() const;
    int flushes() const { return flushes_; }
    std::uint32_t refs() const { return refs_; }

private:
    mutable std::mutex mutex_;
    std::atomic<std::uint32_t> refs_{0};
    std::vector<std::uint8_t> bytes_;
    std::vector<StoreCall> reads_;
    std::vector<StoreCall> writes_;
    std::function<void()> on_read_;
    std::optional<std::uint64_t> reported_size_;
    std::atomic<int> flushes_{0};
    std::atomic<orx::result_t> read_failure_{orx::sOk};
    std::atomic<orx::result_t> write_failure_{orx::sOk};
    std::atomic<orx::result_t> flush_failure_{orx::sOk};
    std::atomic<orx::result_t> size_failure_{orx::sOk};
    std::atomic<std::uint32_t> read_limit_{0};
};

}  // namespace orx_test
