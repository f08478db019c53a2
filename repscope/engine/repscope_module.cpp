// The reputation engine module librepscope: the one class it makes is the reputation engine.
#include "orx/generic_object_factory.h"
#include "orx/module_entry.h"
#include "orx/spin_lock.h"
#include "reputation_engine.h"

namespace {

// Constant-initialised, so usable before any constructor of the module has run.
orx::SpinLock factory_lock;

orx::result_t RepscopeGetObjectFactory(orx::IServiceLocator*, orx::clsid_t class_id,
                                       orx::IObjectFactory** out) noexcept
{
    if (!out)
        return orx::eInvalidArg;
    if (class_id != repscope::kReputationEngineClassId) {
        *out = nullptr;
        return orx::eNotImplemented;
    }
    const orx::SpinLockGuard guard(factory_lock);
    orx::IObjectFactory* factory = orx::StaticObjectFactory<repscope::ReputationEngine>();
    factory->AddRef();
    *out = factory;
    return orx::sOk;
}

}  // namespace

ORX_DEFINE_MODULE_ENTRY(RepscopeGetObjectFactory)
