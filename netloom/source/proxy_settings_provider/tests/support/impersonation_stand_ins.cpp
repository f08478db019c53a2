#include "impersonation_stand_ins.h"

#include <algorithm>

namespace proxy_test {

void Journal::Add(const std::string& event)
{
    progress_.Notify([&] { events_.push_back(event); });
}

void Journal::Clear()
{
    progress_.Notify([&] { events_.clear(); });
}

std::vector<std::string> Journal::events() const
{
    return progress_.Inspect([&] { return events_; });
}

bool Journal::WaitFor(const std::string& event, int count) const
{
    return progress_.WaitUntil(
        [&] { return std::count(events_.begin(), events_.end(), event) >= count; });
}

int Journal::Count(const std::string& event) const
{
    return progress_.Inspect(
        [&] { return static_cast<int>(std::count(events_.begin(), events_.end(), event)); });
}

orx::result_t StandInImpersonator::Impersonate()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        threads_.push_back(std::this_thread::get_id());
    }
    Add("impersonate");
    if (++calls_ <= hold_count_) {
        if (const orx_test::Gate* gate = gate_)
            gate->Wait();
    }
    return impersonate_result_;
}

orx::result_t StandInImpersonator::Revert()
{
    Add("revert");
    return revert_result_;
}

void StandInImpersonator::Add(const char* event)
{
    journal_.Add(probe_ ? std::string(event) + " " + probe_() : std::string(event));
}

std::vector<std::thread::id> StandInImpersonator::impersonating_threads() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return threads_;
}

orx::result_t StandInTokenProvider::CreateUserToken(netloom::IImpersonationToken** token)
{
    journal_.Add("create user token");
    user_.AddRef();
    *token = &user_;
    return orx::sOk;
}

orx::result_t StandInTokenProvider::CreateRevertToSelfToken(netloom::IImpersonationToken** token)
{
    journal_.Add("create revert token");
    self_.AddRef();
    *token = &self_;
    return orx::sOk;
}

}  // namespace proxy_test
