/*
 * Answers requests for the second placeholder's object factory through a one-row table. Getting
 * the factory promises no object, since the class's Initialize returns eNotSupported.
 */
#include "not_implemented_service2.h"

#include "class_switches.h"
#include "orx/class_table.h"

namespace netloom {
namespace {

constexpr orx::ClassRow kNotImplementedService2Classes[] = {
    orx::ClassRowOf<NotImplementedService2>(kNotImplementedService2ClassId),
};

}  // namespace

orx::result_t GetNotImplementedService2ObjectFactory(orx::IServiceLocator* locator,
                                                     orx::clsid_t class_id,
                                                     orx::IObjectFactory** out)
{
    return orx::AskClassTable(kNotImplementedService2Classes, locator, class_id, out);
}

}  // namespace netloom
