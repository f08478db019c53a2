// The class switches of the module's two placeholder services.
#include "class_switches.h"
#include "not_implemented_service.h"
#include "not_implemented_service2.h"
#include "orx/class_table.h"

namespace netloom {
namespace {

// The row pairs the id with the class, so a changed id in the header reaches the lookup without an
// edit here.
constexpr orx::ClassRow kNotImplementedServiceClasses[] = {
    orx::ClassRowOf<NotImplementedService>(kNotImplementedServiceClassId),
};

constexpr orx::ClassRow kNotImplementedService2Classes[] = {
    orx::ClassRowOf<NotImplementedService2>(kNotImplementedService2ClassId),
};

}  // namespace

orx::result_t GetNotImplementedServiceObjectFactory(orx::IServiceLocator* locator,
                                                    orx::clsid_t class_id,
                                                    orx::IObjectFactory** out)
{
    // The locator, id and out pointer go on unchanged, and the table's result is returned as it
    // is.
    return orx::AskClassTable(kNotImplementedServiceClasses, locator, class_id, out);
}

orx::result_t GetNotImplementedService2ObjectFactory(orx::IServiceLocator* locator,
                                                     orx::clsid_t class_id,
                                                     orx::IObjectFactory** out)
{
    // A factory obtained here still yields no object: initialisation fails with eNotSupported
    // after the lookup has succeeded.
    return orx::AskClassTable(kNotImplementedService2Classes, locator, class_id, out);
}

}  // namespace netloom
