// The secure transport's class switch: the factory of class 0xD7EB7D14.
#include "class_switches.h"
#include "orx/class_table.h"
#include "secure_logic_factory.h"

namespace netloom {
namespace {

constexpr orx::ClassRow kSecureTransportClasses[] = {
    orx::ClassRowOf<SecureTransport::SecureLogicFactory>(kSecureLogicFactoryClassId),
};

}  // namespace

orx::result_t GetSecureTransportObjectFactory(orx::IServiceLocator* locator,
                                              orx::clsid_t class_id, orx::IObjectFactory** out)
{
    return orx::AskClassTable(kSecureTransportClasses, locator, class_id, out);
}

}  // namespace netloom
