/*
 * Answers requests for the placeholder's object factory by passing them to a one-row table, which
 * ties the class id from the header to the class that its factory makes.
 */
#include "not_implemented_service.h"

#include "class_switches.h"
#include "orx/class_table.h"

namespace netloom {
namespace {

constexpr orx::ClassRow kNotImplementedServiceClasses[] = {
    orx::ClassRowOf<NotImplementedService>(kNotImplementedServiceClassId),
};

}  // namespace

orx::result_t GetNotImplementedServiceObjectFactory(orx::IServiceLocator* locator,
                                                    orx::clsid_t class_id,
                                                    orx::IObjectFactory** out)
{
    return orx::AskClassTable(kNotImplementedServiceClasses, locator, class_id, out);
}

}  // namespace netloom
