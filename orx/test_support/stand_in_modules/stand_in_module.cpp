// Stand-ins for the run-time modules that the SDK opens by name, built only for the tests. They
// serve the root locator's class (the shape that the services loader expects of the services
// module) and a class published as a service, answer any class id as the IModuleScript of the
// locator they are asked with scripts it, and report their life to the IEventRecorder of
// the parent locator they are created with. Built without IShutdown on the root locator when
// ORX_STAND_IN_WITHOUT_SHUTDOWN is defined.
#include <new>

#include "orx/generic_object_factory.h"
#include "orx/ishutdown.h"
#include "orx/module_entry.h"
#include "orx/object.h"
#include "orx/object_root.h"
#include "orx/objptr.h"
#include "orx_test/stand_in_modules.h"

namespace {

using orx::IServiceLocator;
using orx::result_t;
using orx_test::IEventRecorder;

// The recorder of the first parent that had one, kept until the module is unloaded, so that
// the unloading itself can be reported.
class ModuleLife {
public:
    ModuleLife() = default;
    ModuleLife(const ModuleLife&) = delete;
    ModuleLife& operator=(const ModuleLife&) = delete;
    ~ModuleLife()
    {
        Record(orx_test::kModuleUnloadedEvent);
        if (recorder_)
            recorder_->Release();
    }

    void TakeRecorder(IServiceLocator* parent)
    {
        void* recorder = nullptr;
        if (recorder_ || !parent ||
            orx::Failed(parent->GetInterface(IEventRecorder::interface_id, 0, &recorder)))
            return;
        recorder_ = static_cast<IEventRecorder*>(recorder);
    }

    void Record(const char* event)
    {
        if (recorder_)
            recorder_->Record(event);
    }

private:
    IEventRecorder* recorder_ = nullptr;
};

ModuleLife module_life;

class StandInRootLocator : public IServiceLocator,
#ifndef ORX_STAND_IN_WITHOUT_SHUTDOWN
                           public orx::IShutdown,
#endif
                           public orx::ObjectRootEx<orx::NoServiceStrategy> {
public:
#ifdef ORX_STAND_IN_WITHOUT_SHUTDOWN
    using Interfaces = orx::InterfaceList<IServiceLocator>;
#else
    using Interfaces = orx::InterfaceList<IServiceLocator, orx::IShutdown>;

    result_t Shutdown() override
    {
        module_life.Record(orx_test::kShutdownEvent);
        return orx::sOk;
    }
#endif
    using CreationPolicy = orx::SimpleObjectFactory;

    result_t GetInterface(orx::iid_t, orx::clsid_t, void**) override { return orx::eNoInterface; }

protected:
    explicit StandInRootLocator(IServiceLocator* parent)
    {
        module_life.TakeRecorder(parent);
        orx::objptr_t<orx::IObject> refusal;
        if (parent &&
            orx::Succeeded(parent->GetInterface(orx_test::kRefuseCreationServiceId, 0,
                                                reinterpret_cast<void**>(refusal.Ref()))))
            throw std::bad_alloc();
    }
    ~StandInRootLocator() { module_life.Record(orx_test::kLocatorDestroyedEvent); }
};

class StandInService : public orx_test::IStandInService,
                       public orx::ObjectRootEx<orx::NoServiceStrategy> {
public:
    using Interfaces = orx::InterfaceList<orx_test::IStandInService>;
    using CreationPolicy = orx::SimpleObjectFactory;

    std::int32_t Answer() override { return orx_test::kStandInServiceAnswer; }

protected:
    explicit StandInService(IServiceLocator*) {}
    ~StandInService() = default;
};

// The script's answer when the locator has one; else the module's own classes decide.
result_t ScriptedSwitch(IServiceLocator* locator, orx::clsid_t class_id, orx::IObjectFactory** out)
{
    orx::objptr_t<orx_test::IModuleScript> script;
    if (!locator || orx::Failed(locator->GetInterface(orx_test::IModuleScript::interface_id, 0,
                                                      reinterpret_cast<void**>(script.Ref()))) ||
        !script)
        return orx::eNotImplemented;
    return script->GetFactory(class_id, out);
}

result_t RootLocatorSwitch(IServiceLocator* locator, orx::clsid_t class_id,
                           orx::IObjectFactory** out)
{
    return orx::GetObjectFactoryForClass<StandInRootLocator>(orx_test::kRootLocatorClassId,
                                                             locator, class_id, out);
}

result_t ServiceSwitch(IServiceLocator* locator, orx::clsid_t class_id, orx::IObjectFactory** out)
{
    return orx::GetObjectFactoryForClass<StandInService>(orx_test::kStandInServiceClassId,
                                                         locator, class_id, out);
}

}  // namespace

ORX_DEFINE_MODULE_ENTRY(ScriptedSwitch, RootLocatorSwitch, ServiceSwitch)
