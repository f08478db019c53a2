// A stand-in of the reputation engine module for the IP reputation client's tests: its engine
// hands every call to the control object that the test provides in the creating locator.
#pragma once

#include <cstdint>

#include "orx/iobject.h"
#include "orx/vector.h"
#include "repscope/reputation_engine.h"

namespace reputation_probe {

class IProbeControl : public orx::IObject {
public:
    static constexpr orx::iid_t interface_id = 0x5E9A7C01;

    // The engine's Init and Check as the module received them.
    virtual orx::result_t Init(const repscope::ApplicationInfo& info) = 0;
    virtual orx::result_t Check(const orx::vector_t<repscope::ReputationRequestItem>& items,
                                std::uint32_t timeout, std::int32_t* verdict) = 0;
    // Reported when the engine goes.
    virtual void Released() = 0;

protected:
    ~IProbeControl() = default;
};

}  // namespace reputation_probe
