// A thread manager in front of the real one that reports the start and the end of every run it
// hands on: for a pool, each run is the stay of one borrowed worker.
#pragma once

#include <atomic>
#include <cstdint>

#include "orx/irunnable.h"
#include "orx/ithread_manager.h"
#include "orx_test/gate.h"

namespace orx_test {

// Each runnable given to AddTask is wrapped in an ObservedRun, which reports to the progress kept
// here around the inner Run. The wrapper holds a plain reference to this object, and real_ is not
// counted either, so both must outlive every run.
class ObservingThreadManager final : public orx::IThreadManager {
public:
    explicit ObservingThreadManager(orx::IThreadManager* real) : real_(real) {}

    std::uint32_t AddRef() override { return ++refs_; }
    std::uint32_t Release() override { return --refs_; }
    orx::result_t QueryInterface(orx::iid_t iid, void** out) override
    {
        if (iid == 0 || iid == orx::ITaskRunner::interface_id || iid == orx::IThreadManager::interface_id) {
            AddRef();
            *out = static_cast<orx::IThreadManager*>(this);
            return orx::sOk;
        }
        *out = nullptr;
        return orx::eNoInterface;
    }

    orx::result_t AddTask(orx::IRunnable* runnable) override
    {
        // The wrapper starts with one reference, owned by this call, and the Release below gives
        // it up whatever the result. A wrapper that the manager did not keep is deleted there and
        // lets go of the inner runnable.
        ObservedRun* run = new ObservedRun(*this, runnable);
        const orx::result_t result = real_->AddTask(run);
        run->Release();
        return result;
    }

    orx::result_t CreateThreadProvider(std::uint32_t reserved, bool async, orx::ITaskRunner** out) override
    {
        // The provider comes from the real manager and knows nothing of this one, so tasks given
        // to it do not pass through AddTask here.
        return real_->CreateThreadProvider(reserved, async, out);
    }

    std::uint32_t refs() const { return refs_; }
    int started() const { return progress_.Inspect([this] { return started_; }); }
    int ended() const { return progress_.Inspect([this] { return ended_; }); }
    bool WaitForEnded(int count) const
    {
        return progress_.WaitUntil([&] { return ended_ >= count; });
    }

private:
    class ObservedRun final : public orx::IRunnable {
    public:
        ObservedRun(ObservingThreadManager& owner, orx::IRunnable* inner) : owner_(owner), inner_(inner)
        {
            inner_->AddRef();
        }
        std::uint32_t AddRef() override { return ++refs_; }
        std::uint32_t Release() override
        {
            // Kept in a local because refs_ may not be read once the object has deleted itself.
            const std::uint32_t count = --refs_;
            if (count == 0)
                delete this;
            return count;
        }
        orx::result_t QueryInterface(orx::iid_t, void** out) override
        {
            *out = nullptr;
            return orx::eNoInterface;
        }
        orx::result_t Run(std::int32_t context) override
        {
            // Started rises before the inner run and ended after it, whatever result it returns,
            // so the difference between the two is the number of runs under way.
            owner_.progress_.Notify([this] { ++owner_.started_; });
            const orx::result_t result = inner_->Run(context);
            owner_.progress_.Notify([this] { ++owner_.ended_; });
            return result;
        }

    private:
        ~ObservedRun() { inner_->Release(); }

        ObservingThreadManager& owner_;
        orx::IRunnable* const inner_;
        std::atomic<std::uint32_t> refs_{1};
    };

    orx::IThreadManager* const real_;
    std::atomic<std::uint32_t> refs_{0};
    Progress progress_;
    int started_ = 0;
    int ended_ = 0;
};

}  // namespace orx_test
