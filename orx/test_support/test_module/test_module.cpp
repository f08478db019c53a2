// A module built only for the tests: one class switch with one class, behind the two module
// exports. It links its own copy of the runtime, so its live-object count is its own.
#include "orx/generic_object_factory.h"
#include "orx/module_entry.h"
#include "orx/object.h"
#include "orx/object_root.h"
#include "orx_test/test_module_ids.h"

namespace {

class TestModuleObject : public orx::IObject, public orx::ObjectRootEx<orx::AllocatorStrategy> {
public:
    using Interfaces =
        orx::InterfaceList<orx::InterfaceAlias<orx_test::kTestModuleInterfaceId, orx::IObject>>;
    using CreationPolicy = orx::LocatorObjectFactory;

protected:
    explicit TestModuleObject(orx::IServiceLocator* locator) : ObjectRootEx(locator) {}
    ~TestModuleObject() = default;
};

orx::result_t TestModuleGetObjectFactory(orx::IServiceLocator* locator, orx::clsid_t class_id,
                                         orx::IObjectFactory** out)
{
    return orx::GetObjectFactoryForClass<TestModuleObject>(orx_test::kTestModuleClassId, locator,
                                                           class_id, out);
}

}  // namespace

ORX_DEFINE_MODULE_ENTRY(TestModuleGetObjectFactory)
