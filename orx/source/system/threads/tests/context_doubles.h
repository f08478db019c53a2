// Doubles of the per-thread context hooks that a pool's creator supplies.
#pragma once

#include <atomic>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "orx/ithread_context.h"
#include "orx/ithread_context_generator.h"
#include "orx_test/gate.h"

namespace orx_test {

// Makes the values 101, 102, ... (or 0 each time) and records what it is asked; can throw
// from Create.
class CountingThreadContext final : public orx::IThreadContext {
public:
    // The throw comes before the counter moves, so a failed call uses up no value: after one throw
    // the first success still gives 101. With make_zero set the call is counted all the same, so
    // created() rises although 0 is returned.
    std::int32_t Create() override
    {
        if (throw_on_create)
            throw std::runtime_error("no context");
        std::int32_t value = 0;
        progress_.Notify([&] {
            ++created_;
            value = make_zero ? 0 : 100 + created_;
        });
        return value;
    }
    void Release(std::int32_t value) override
    {
        progress_.Notify([&] { released_.push_back(value); });
    }
    void Idle(std::int32_t value) override
    {
        progress_.Notify([&] { idled_.push_back(value); });
    }

    int created() const { return progress_.Inspect([this] { return created_; }); }
    std::vector<std::int32_t> released() const { return progress_.Inspect([this] { return released_; }); }
    std::vector<std::int32_t> idled() const { return progress_.Inspect([this] { return idled_; }); }
    bool WaitForReleased(std::size_t count) const
    {
        return progress_.WaitUntil([&] { return released_.size() >= count; });
    }

    // Atomic, so that the test's thread may change them while another thread is inside Create.
    std::atomic<bool> throw_on_create{false};
    std::atomic<bool> make_zero{false};

private:
    // The counter and both lists are changed inside Notify and read inside Inspect or WaitUntil;
    // new code has to go through the same object.
    Progress progress_;
    int created_ = 0;
    std::vector<std::int32_t> released_;
    std::vector<std::int32_t> idled_;
};

// A context generator on the test's stack (a count of 0 destroys nothing): values 1, 2, ...;
// Create can fail or throw, Destroy can fail.
class CountingContextGenerator final : public orx::IThreadContextGenerator {
public:
    // The count starts at 0, not 1, so refs() shows just the references that others hold. The
    // generator has to outlive all of them.
    std::uint32_t AddRef() override { return ++refs_; }
    std::uint32_t Release() override { return --refs_; }
    orx::result_t QueryInterface(orx::iid_t iid, void** out) override
    {
        // Id 0 is answered as well as the generator's own id, and each success adds a reference
        // that the caller has to give back.
        if (iid == 0 || iid == orx::IThreadContextGenerator::interface_id) {
            AddRef();
            *out = static_cast<orx::IThreadContextGenerator*>(this);
            return orx::sOk;
        }
        *out = nullptr;
        return orx::eNoInterface;
    }
    orx::result_t Create(std::int32_t* value) override
    {
        if (throw_on_create)
            throw std::runtime_error("generator broken");
        // A failure returns before the value is written or counted, so the next success goes on
        // with the numbering without a gap.
        if (orx::Failed(create_result))
            return create_result;
        progress_.Notify([&] { *value = ++created_; });
        return orx::sOk;
    }
    orx::result_t Destroy(std::int32_t value) override
    {
        // Recorded before the result is chosen, so a Destroy that reports failure still counts for
        // WaitForDestroyed.
        progress_.Notify([&] { destroyed_.push_back(value); });
        return destroy_result;
    }

    std::uint32_t refs() const { return refs_; }
    int created() const { return progress_.Inspect([this] { return created_; }); }
    std::vector<std::int32_t> destroyed() const { return progress_.Inspect([this] { return destroyed_; }); }
    // Until `count` values were destroyed: that many workers have left the pool.
    bool WaitForDestroyed(std::size_t count) const
    {
        return progress_.WaitUntil([&] { return destroyed_.size() >= count; });
    }

    std::atomic<bool> throw_on_create{false};
    std::atomic<orx::result_t> create_result{orx::sOk};
    std::atomic<orx::result_t> destroy_result{orx::sOk};

private:
    std::atomic<std::uint32_t> refs_{0};
    Progress progress_;
    int created_ = 0;
    std::vector<std::int32_t> destroyed_;
};

}  // namespace orx_test
