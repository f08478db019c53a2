#include "oem/helpers/qd_sdk/loaded_module.h"

#include "orx/dl.h"
#include "orx/iobject_factory.h"
#include "orx/objptr.h"

namespace qd_sdk {

orx::result_t LoadedModule::CreateInstance(const LoadedModule& module,
                                           orx::IServiceLocator* locator, orx::iid_t iid,
                                           orx::clsid_t class_id, void** out)
{
    // A null handle would make the lookup search the whole process instead of the module.
    const orx::ObjectFactoryEntry entry =
        module.handle ? orx::dl::FindObjectFactoryEntry(module.handle) : nullptr;
    if (!entry)
        return orx::ePlatformError;

    orx::objptr_t<orx::IObjectFactory> factory;
    const orx::result_t found = entry(locator, class_id, factory.Ref());
    if (orx::Failed(found))
        return found;
    if (!factory)
        return orx::eNoInterface;
    return factory->CreateInstance(locator, iid, out);
}

}  // namespace qd_sdk
