// The counting part of an interface double that lives on the test's stack: it answers its
// interface under `Id` and IObject under 0, counts its references, and a count of 0 destroys
// nothing, so a test can check that every holder let go.
#pragma once

#include <atomic>
#include <cstdint>

#include "orx/iobject.h"

namespace orx_test {

template <class Interface, orx::iid_t Id = Interface::interface_id>
class StackObject : public Interface {
public:
    std::uint32_t AddRef() override { return ++refs_; }
    std::uint32_t Release() override { return --refs_; }
    orx::result_t QueryInterface(orx::iid_t iid, void** out) override
    {
        if (!out)
            return orx::eInvalidArg;
        if (iid != 0 && iid != Id) {
            *out = nullptr;
            return orx::eNoInterface;
        }
        *out = static_cast<Interface*>(this);
        AddRef();
        return orx::sOk;
    }

    std::uint32_t refs() const { return refs_; }

private:
    std::atomic<std::uint32_t> refs_{0};
};

}  // namespace orx_test
