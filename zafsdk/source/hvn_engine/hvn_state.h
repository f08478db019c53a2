// Whether the cloud is switched on for this engine: fixed when the in-process engine is made, asked
// by the scanner before each cloud URL-reputation check and published to the cloud client facade
// as IHvnState (class 0xC8B47DE5).
#pragma once

#include <mutex>

#include "hvn_facade/hvn_facade_interfaces.h"
#include "orx/interface_list.h"
#include "orx/locator_tracer_holder.h"
#include "orx/object.h"
#include "orx/object_root.h"
#include "zafsdk/source/common/scan_checks.h"

namespace zafsdk {

class HvnState : public hvn_facade::IHvnState,
                 public CloudState,
                 public orx::ObjectRootEx<orx::LocatorTracerHolder> {
public:
    using Interfaces = orx::InterfaceList<hvn_facade::IHvnState>;
    using CreationPolicy = orx::SimpleObjectFactory;

    // A new state with one reference; traces "Hvn is ENABLED" or "Hvn is DISABLED" at level 700.
    // A locator without a tracer throws RuntimeError "GetTracer error: can't get interface".
    static orx::objptr_t<HvnState> Create(orx::IServiceLocator* locator, bool enabled);

    bool IsEnabled() const override;
    std::uint8_t IsDisabled() override { return IsEnabled() ? 0 : 1; }

protected:
    HvnState(orx::IServiceLocator* locator, bool enabled);
    ~HvnState() override = default;

private:
    mutable std::recursive_mutex mutex_;
    const bool enabled_;
};

}  // namespace zafsdk
