/*
 * Builds a module whose engine answers nothing itself: it takes a control object from the locator
 * it is created with, forwards Init and Check to it and reports its own destruction there.
 * Creation runs through a factory function that serves one class id. With
 * PROBE_WITHOUT_FACTORY_EXPORT defined, the module exports its unload query but no factory.
 */
#include "reputation_engine_probe.h"

#include "orx/generic_object_factory.h"
#include "orx/module_entry.h"
#include "orx/object.h"
#include "orx/object_root.h"
#include "orx/objptr.h"
#include "orx/service_lookup.h"

namespace {

using reputation_probe::IProbeControl;

class ProbeEngine : public repscope::IReputationEngine, public orx::ObjectRootEx<orx::NoServiceStrategy> {
public:
    using Interfaces = orx::InterfaceList<repscope::IReputationEngine>;
    using CreationPolicy = orx::SimpleObjectFactory;

    explicit ProbeEngine(orx::IServiceLocator* locator)
    {
        // The outcome is not checked here: with an empty control_ the engine still exists, but
        // Init and Check answer eNoInterface.
        orx::LookUpService(locator, control_);
    }

    orx::result_t Init(const repscope::ApplicationInfo* info) override
    {
        return control_ ? control_->Init(*info) : orx::eNoInterface;
    }
    orx::result_t Check(const orx::vector_t<repscope::ReputationRequestItem>* items,
                        std::uint32_t timeout, std::int32_t* verdict) override
    {
        return control_ ? control_->Check(*items, timeout, verdict) : orx::eNoInterface;
    }

protected:
    ~ProbeEngine()
    {
        // Members are destroyed after this body, so control_ still holds its reference during the
        // call.
        if (control_)
            control_->Released();
    }

private:
    orx::objptr_t<IProbeControl> control_;
};

#if !defined(PROBE_WITHOUT_FACTORY_EXPORT)
orx::result_t ProbeGetObjectFactory(orx::IServiceLocator* locator, orx::clsid_t class_id,
                                    orx::IObjectFactory** out) noexcept
{
    return orx::GetObjectFactoryForClass<ProbeEngine>(repscope::kReputationEngineClassId, locator,
                                                      class_id, out);
}
#endif

}  // namespace

#if !defined(PROBE_WITHOUT_FACTORY_EXPORT)
ORX_DEFINE_MODULE_ENTRY(ProbeGetObjectFactory)
#else
// A module that lacks the factory export (its engine is never made).
extern "C" __attribute__((visibility("default"))) orx::result_t orxCanUnloadModule()
{
    return orx::CanUnloadModule();
}
#endif
