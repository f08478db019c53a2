/*
 * Hands out blocks from the C heap and keeps a map from each live block to its requested size, so
 * that counts, sizes and leaks can be asked for afterwards. One mutex guards the map, the counters
 * and the failure switches. Alloc and Realloc can be made to fail on request, while Realloc and
 * Free count a pointer missing from the map as foreign and leave it alone.
 */
#include "orx_test/counting_allocator.h"

#include <cstdlib>

namespace orx_test {

CountingAllocator::~CountingAllocator()
{
    // Blocks never freed go back to the heap here. The map's keys are pointers to const, which
    // free does not accept.
    for (auto& [block, size] : blocks_)
        std::free(const_cast<void*>(block));
}

std::uint32_t CountingAllocator::AddRef() { return ++refs_; }

std::uint32_t CountingAllocator::Release() { return --refs_; }

orx::result_t CountingAllocator::QueryInterface(orx::iid_t iid, void** out)
{
    if (iid == 0 || iid == orx::IAllocator::interface_id) {
        AddRef();
        *out = static_cast<orx::IAllocator*>(this);
        return orx::sOk;
    }
    *out = nullptr;
    return orx::eNoInterface;
}

void* CountingAllocator::Alloc(std::uint32_t size)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Counted before the failure checks, so refused calls are included.
    ++allocs_;
    if (fail_all_)
        return nullptr;
    // The countdown fails one call and then rests at 0: after FailAllocAt(2) the first Alloc takes
    // it to 1 and succeeds, the second takes it to 0 and returns null, and later ones succeed
    // again.
    if (fail_countdown_ > 0 && --fail_countdown_ == 0)
        return nullptr;
    // malloc(0) may return null, which would look like a failure; one byte gives a real block,
    // while the map still records 0.
    void* block = std::malloc(size ? size : 1);
    if (block)
        blocks_[block] = size;
    return block;
}

void* CountingAllocator::Realloc(void* block, std::uint32_t size)
{
    std::lock_guard<std::mutex> lock(mutex_);
    ++reallocs_;
    // A null block has no entry and makes realloc act as malloc, so it must not count as foreign.
    const auto recorded = block ? blocks_.find(block) : blocks_.end();
    if (block && recorded == blocks_.end()) {
        ++foreign_frees_;
        return nullptr;
    }
    if (fail_reallocs_)
        return nullptr;
    void* moved = std::realloc(block, size ? size : 1);
    if (!moved)
        return nullptr;
    // The old address is dead once realloc succeeded: its entry goes by the iterator found before.
    if (recorded != blocks_.end())
        blocks_.erase(recorded);
    blocks_[moved] = size;
    return moved;
}

void CountingAllocator::Free(void* block)
{
    if (!block)
        return;
    std::lock_guard<std::mutex> lock(mutex_);
    ++frees_;
    const auto found = blocks_.find(block);
    if (found == blocks_.end()) {
        ++foreign_frees_;
        return;
    }
    // The bytes must be copied out before free, using the recorded size.
    if (keep_freed_contents_)
        freed_contents_.push_back(
            {block, std::string(static_cast<const char*>(block), found->second)});
    blocks_.erase(found);
    std::free(block);
}

void CountingAllocator::KeepFreedContents()
{
    std::lock_guard<std::mutex> lock(mutex_);
    keep_freed_contents_ = true;
}

std::vector<CountingAllocator::FreedBlock> CountingAllocator::freed_contents() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return freed_contents_;
}

void CountingAllocator::FailAllocAt(int n)
{
    std::lock_guard<std::mutex> lock(mutex_);
    fail_countdown_ = n;
    fail_all_ = false;
}

void CountingAllocator::FailReallocs(bool fail)
{
    std::lock_guard<std::mutex> lock(mutex_);
    fail_reallocs_ = fail;
}

void CountingAllocator::FailAllAllocs()
{
    std::lock_guard<std::mutex> lock(mutex_);
    fail_all_ = true;
}

int CountingAllocator::allocs() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return allocs_;
}

int CountingAllocator::frees() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return frees_;
}

int CountingAllocator::reallocs() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return reallocs_;
}

std::size_t CountingAllocator::live_blocks() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return blocks_.size();
}

std::vector<std::uint32_t> CountingAllocator::live_sizes() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::uint32_t> sizes;
    for (const auto& block : blocks_)
        sizes.push_back(block.second);
    return sizes;
}

bool CountingAllocator::owns(const void* block) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return blocks_.count(block) != 0;
}

std::uint32_t CountingAllocator::size_of(const void* block) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = blocks_.find(block);
    return it == blocks_.end() ? 0 : it->second;
}

int CountingAllocator::foreign_frees() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return foreign_frees_;
}

}  // namespace orx_test
