/*
 * Wraps the C heap behind an allocator record and keeps a map of live blocks, so that tests can
 * count leaks and provoke failures. Requests pass through one admission check before reaching the
 * heap, and a mutex guards the map and the counters.
 */
#include "zaf_test/test_allocator.h"

#include <cstdlib>

namespace zaf_test {

// The callbacks get this object back through the record's last field, so it must not move while
// the record is in use.
TestAllocator::TestAllocator() : record_{Malloc, Realloc, Free, this} {}

TestAllocator::~TestAllocator()
{
    for (const auto& block : blocks_)
        std::free(block.first);
}

std::size_t TestAllocator::live_blocks() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return blocks_.size();
}

std::size_t TestAllocator::allocations() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return allocations_;
}

void TestAllocator::FailAfter(std::size_t successes)
{
    std::lock_guard<std::mutex> lock(mutex_);
    successes_left_ = successes;
}

void TestAllocator::RefuseAbove(std::size_t bytes)
{
    std::lock_guard<std::mutex> lock(mutex_);
    largest_ = bytes;
}

// Runs with the mutex held. Refused requests count as allocations, but an oversized one uses up no
// success. The largest size_t value is not counted down and so means no limit.
bool TestAllocator::Admit(std::size_t size)
{
    ++allocations_;
    if (size > largest_ || successes_left_ == 0)
        return false;
    if (successes_left_ != std::numeric_limits<std::size_t>::max())
        --successes_left_;
    return true;
}

void* TestAllocator::Malloc(void* self, std::size_t size)
{
    auto* allocator = static_cast<TestAllocator*>(self);
    std::lock_guard<std::mutex> lock(allocator->mutex_);
    if (!allocator->Admit(size))
        return nullptr;
    // A zero-byte malloc may return null, which would look like a failure.
    void* block = std::malloc(size ? size : 1);
    if (block)
        allocator->blocks_[block] = size;
    return block;
}

void* TestAllocator::Realloc(void* self, void* block, std::size_t size)
{
    auto* allocator = static_cast<TestAllocator*>(self);
    std::lock_guard<std::mutex> lock(allocator->mutex_);
    if (!allocator->Admit(size))
        return nullptr;
    void* grown = std::realloc(block, size ? size : 1);
    if (grown) {
        // Erase first: a block resized in place keeps its address, and the reverse order would
        // drop the new entry.
        allocator->blocks_.erase(block);
        allocator->blocks_[grown] = size;
    }
    return grown;
}

void TestAllocator::Free(void* self, void* block)
{
    if (!block)
        return;
    auto* allocator = static_cast<TestAllocator*>(self);
    std::lock_guard<std::mutex> lock(allocator->mutex_);
    allocator->blocks_.erase(block);
    std::free(block);
}

}  // namespace zaf_test
