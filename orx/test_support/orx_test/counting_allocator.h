// An IAllocator double that records every block, can fail a chosen Alloc and counts its
// own references. It lives on the test's stack: a count of 0 destroys nothing.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "orx/iallocator.h"

namespace orx_test {

class CountingAllocator final : public orx::IAllocator {
public:
    CountingAllocator() = default;
    CountingAllocator(const CountingAllocator&) = delete;
    CountingAllocator& operator=(const CountingAllocator&) = delete;
    ~CountingAllocator();

    std::uint32_t AddRef() override;
    std::uint32_t Release() override;
    orx::result_t QueryInterface(orx::iid_t iid, void** out) override;

    void* Alloc(std::uint32_t size) override;
    void* Realloc(void* block, std::uint32_t size) override;
    void Free(void* block) override;

    // The n-th Alloc from now on (1 = the next one) returns null; 0 disables the failure.
    void FailAllocAt(int n);
    // Every Alloc from now on returns null until FailAllocAt(0).
    void FailAllAllocs();
    // While set, every Realloc returns null and leaves the block as it was.
    void FailReallocs(bool fail);

    // From now on every freed block's bytes are kept as they were when Free was called, so a
    // test can see what a holder left in memory it gave back.
    void KeepFreedContents();
    struct FreedBlock {
        const void* address;
        std::string bytes;
    };
    // The blocks freed since KeepFreedContents, in the order they were freed.
    std::vector<FreedBlock> freed_contents() const;

    std::uint32_t refs() const { return refs_; }
    int allocs() const;
    int frees() const;
    int reallocs() const;
    // Blocks handed out and not yet freed.
    std::size_t live_blocks() const;
    // The sizes of the blocks handed out and not yet freed, in the order of their addresses.
    std::vector<std::uint32_t> live_sizes() const;
    bool owns(const void* block) const;
    std::uint32_t size_of(const void* block) const;
    // Frees that named a block this allocator never handed out (or freed twice).
    int foreign_frees() const;

private:
    mutable std::mutex mutex_;
    std::atomic<std::uint32_t> refs_{0};
    std::map<const void*, std::uint32_t> blocks_;
    int allocs_ = 0;
    int frees_ = 0;
    int reallocs_ = 0;
    int foreign_frees_ = 0;
    int fail_countdown_ = 0;
    bool fail_all_ = false;
    bool fail_reallocs_ = false;
    bool keep_freed_contents_ = false;
    std::vector<FreedBlock> freed_contents_;
};

}  // namespace orx_test
