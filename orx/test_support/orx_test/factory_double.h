// An IObjectFactory double that lives on the test's stack (a count of 0 destroys nothing): it
// counts its references, its AddRef and Release calls and its CreateInstance calls, and answers each call with a programmed
// code or by running a programmed body (which may hand the call on to a real factory).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "orx/iobject_factory.h"

namespace orx_test {

class FactoryDouble final : public orx::IObjectFactory {
public:
    using Body = std::function<orx::result_t(orx::IServiceLocator* locator, orx::iid_t iid,
                                             void** out)>;

    // Without a body, CreateInstance answers `result` and leaves *out as it was.
    explicit FactoryDouble(orx::result_t result = orx::eNotImplemented) : result_(result) {}
    explicit FactoryDouble(Body body) : body_(std::move(body)) {}
    FactoryDouble(const FactoryDouble&) = delete;
    FactoryDouble& operator=(const FactoryDouble&) = delete;

    std::uint32_t AddRef() override
    {
        ++add_refs_;
        return ++refs_;
    }
    std::uint32_t Release() override
    {
        ++releases_;
        return --refs_;
    }
    // Answers 0 and IObjectFactory.
    orx::result_t QueryInterface(orx::iid_t iid, void** out) override;
    orx::result_t CreateInstance(orx::IServiceLocator* locator, orx::iid_t iid,
                                 void** out) override;

    std::uint32_t refs() const { return refs_; }
    int add_refs() const { return add_refs_; }
    int releases() const { return releases_; }
    int calls() const { return calls_; }

private:
    const orx::result_t result_ = orx::eNotImplemented;
    const Body body_;
    std::atomic<std::uint32_t> refs_{0};
    std::atomic<int> add_refs_{0};
    std::atomic<int> releases_{0};
    std::atomic<int> calls_{0};
};

}  // namespace orx_test
