// A user impersonator service that counts its calls and can refuse to impersonate.
#pragma once

#include <atomic>

#include "netloom/iuser_impersonator.h"

namespace http_test {

class UserImpersonatorDouble final : public netloom::IUserImpersonator {
public:
    std::uint32_t AddRef() override { return ++refs_; }
    std::uint32_t Release() override { return --refs_; }
    orx::result_t QueryInterface(orx::iid_t iid, void** out) override
    {
        if (iid != 0 && iid != interface_id)
            return orx::eNoInterface;
        AddRef();
        *out = static_cast<netloom::IUserImpersonator*>(this);
        return orx::sOk;
    }
    orx::result_t Impersonate() override
    {
        if (orx::Failed(failure_))
            return failure_;
        ++impersonations_;
        return orx::sOk;
    }
    orx::result_t Revert() override
    {
        ++reverts_;
        return orx::sOk;
    }

    void set_failure(orx::result_t failure) { failure_ = failure; }
    int impersonations() const { return impersonations_; }
    int reverts() const { return reverts_; }
    std::uint32_t refs() const { return refs_; }

private:
    std::atomic<std::uint32_t> refs_{0};
    std::atomic<orx::result_t> failure_{orx::sOk};
    std::atomic<int> impersonations_{0};
    std::atomic<int> reverts_{0};
};

}  // namespace http_test
