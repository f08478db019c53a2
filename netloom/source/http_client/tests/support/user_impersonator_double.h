// A user impersonator service that counts its calls and can refuse to impersonate.
#pragma once

#include <atomic>

#include "netloom/iuser_impersonator.h"
#include "orx_test/stack_object.h"

namespace http_test {

// Impersonate and Revert are counted apart and never checked against each other, so a test
// compares the two counts itself.
class UserImpersonatorDouble final : public orx_test::StackObject<netloom::IUserImpersonator> {
public:
    orx::result_t Impersonate() override
    {
        // A refusal returns before the increment, so the count holds successful impersonations
        // only.
        if (orx::Failed(failure_))
            return failure_;
        ++impersonations_;
        return orx::sOk;
    }
    orx::result_t Revert() override
    {
        // Reverting succeeds and counts even while a failure is set.
        ++reverts_;
        return orx::sOk;
    }

    void set_failure(orx::result_t failure) { failure_ = failure; }
    int impersonations() const { return impersonations_; }
    int reverts() const { return reverts_; }

private:
    std::atomic<orx::result_t> failure_{orx::sOk};
    std::atomic<int> impersonations_{0};
    std::atomic<int> reverts_{0};
};

}  // namespace http_test
