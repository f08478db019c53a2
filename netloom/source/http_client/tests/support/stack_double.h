// The object part of the tests' doubles: they live on the test's stack, count their references
// (0 destroys nothing) and answer IObject and their own interface.
#pragma once

#include <atomic>
#include <cstdint>

#include "orx/iobject.h"

namespace http_test {

// `kInterfaceId` is the id QueryInterface answers besides 0 (0 for none).
template <class Interface, orx::iid_t kInterfaceId>
class StackDouble : public Interface {
public:
    std::uint32_t AddRef() override { return ++refs_; }
    std::uint32_t Release() override { return --refs_; }
    orx::result_t QueryInterface(orx::iid_t iid, void** out) override
    {
        if (iid != 0 && iid != kInterfaceId)
            return orx::eNoInterface;
        AddRef();
        *out = static_cast<Interface*>(this);
        return orx::sOk;
    }
    std::uint32_t refs() const { return refs_; }

private:
    std::atomic<std::uint32_t> refs_{0};
};

}  // namespace http_test
