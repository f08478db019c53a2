// Stand-ins of the host program's impersonation services, which no module of the system
// provides: a user impersonator and a token provider with its tokens. Each records its calls in
// one shared journal, answers programmed codes, and the impersonator can hold its first calls
// until the test opens a gate. They live on the test's stack: their counts destroy nothing.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "netloom/itoken_provider.h"
#include "netloom/iuser_impersonator.h"
#include "orx_test/gate.h"
#include "orx_test/stack_object.h"

namespace proxy_test {

// What the stand-ins did, in order, with the thread of each Impersonate.
class Journal {
public:
    void Add(const std::string& event);
    std::vector<std::string> events() const;
    // Waits until `count` events naming `event` were added; false after the generous limit.
    bool WaitFor(const std::string& event, int count) const;
    int Count(const std::string& event) const;
    void Clear();

private:
    orx_test::Progress progress_;
    std::vector<std::string> events_;
};

class StandInImpersonator final : public orx_test::StackObject<netloom::IUserImpersonator> {
public:
    explicit StandInImpersonator(Journal& journal) : journal_(journal) {}

    // "impersonate" (and the thread, see impersonating_threads), then the programmed code.
    orx::result_t Impersonate() override;
    orx::result_t Revert() override;

    // The first `count` calls of Impersonate wait for `gate` after they were journalled.
    void HoldFirst(int count, const orx_test::Gate* gate)
    {
        hold_count_ = count;
        gate_ = gate;
    }
    void Answer(orx::result_t impersonate, orx::result_t revert)
    {
        impersonate_result_ = impersonate;
        revert_result_ = revert;
    }
    // Each journalled event gets " " and what `probe` says at that moment appended.
    void Observe(std::function<std::string()> probe) { probe_ = std::move(probe); }
    std::vector<std::thread::id> impersonating_threads() const;

private:
    void Add(const char* event);

    Journal& journal_;
    std::function<std::string()> probe_;
    std::atomic<int> calls_{0};
    std::atomic<int> hold_count_{0};
    std::atomic<const orx_test::Gate*> gate_{nullptr};
    std::atomic<orx::result_t> impersonate_result_{orx::sOk};
    std::atomic<orx::result_t> revert_result_{orx::sOk};
    mutable std::mutex mutex_;
    std::vector<std::thread::id> threads_;
};

class StandInToken final : public netloom::IImpersonationToken {
public:
    StandInToken(Journal& journal, std::string name) : journal_(journal), name_(std::move(name))
    {
    }

    std::uint32_t AddRef() override { return ++refs_; }
    std::uint32_t Release() override { return --refs_; }
    orx::result_t QueryInterface(orx::iid_t, void** out) override
    {
        if (out)
            *out = nullptr;
        return orx::eNoInterface;
    }
    orx::result_t Impersonate() override
    {
        journal_.Add(name_ + " impersonate");
        return orx::sOk;
    }
    std::uint32_t refs() const { return refs_; }

private:
    Journal& journal_;
    std::string name_;
    std::atomic<std::uint32_t> refs_{0};
};

class StandInTokenProvider final : public orx_test::StackObject<netloom::ITokenProvider> {
public:
    explicit StandInTokenProvider(Journal& journal)
        : journal_(journal), user_(journal, "user token"), self_(journal, "revert token")
    {
    }

    orx::result_t CreateUserToken(netloom::IImpersonationToken** token) override;
    orx::result_t ProviderOperation4() override { return orx::eNotImplemented; }
    orx::result_t ProviderOperation5() override { return orx::eNotImplemented; }
    orx::result_t CreateRevertToSelfToken(netloom::IImpersonationToken** token) override;

    bool AllTokensReleased() const { return user_.refs() == 0 && self_.refs() == 0; }

private:
    Journal& journal_;
    StandInToken user_;
    StandInToken self_;
};

}  // namespace proxy_test
