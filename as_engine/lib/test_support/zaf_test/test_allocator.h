// A `ZafAllocator` over malloc that counts its live blocks and can refuse chosen allocations.
#pragma once

#include <cstddef>
#include <limits>
#include <mutex>
#include <unordered_map>

#include "ZUtils/zaf_allocator.h"

namespace zaf_test {

class TestAllocator {
public:
    TestAllocator();
    TestAllocator(const TestAllocator&) = delete;
    TestAllocator& operator=(const TestAllocator&) = delete;
    ~TestAllocator();

    const ZafAllocator* get() const { return &record_; }

    std::size_t live_blocks() const;
    std::size_t allocations() const;
    // After `successes` more allocations (and reallocations), every one fails.
    void FailAfter(std::size_t successes);
    void FailNone() { FailAfter(std::numeric_limits<std::size_t>::max()); }
    // Blocks above this size are refused.
    void RefuseAbove(std::size_t bytes);

private:
    static void* Malloc(void* self, std::size_t size);
    static void* Realloc(void* self, void* block, std::size_t size);
    static void Free(void* self, void* block);
    bool Admit(std::size_t size);

    ZafAllocator record_;
    mutable std::mutex mutex_;
    std::unordered_map<void*, std::size_t> blocks_;
    std::size_t allocations_ = 0;
    std::size_t successes_left_ = std::numeric_limits<std::size_t>::max();
    std::size_t largest_ = std::numeric_limits<std::size_t>::max();
};

}  // namespace zaf_test
