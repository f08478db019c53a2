// The services module's exports as they serve the thread components.
#include "orx/module_entry.h"

#include <gtest/gtest.h>

#include "thread_test_fixture.h"
#include "threads_class_switch.h"

ORX_DEFINE_MODULE_ENTRY(orx::ThreadsGetObjectFactory)

namespace orx_test {
namespace {

using ModuleEntryTest = ThreadComponentsTest;

TEST_F(ModuleEntryTest, ServesTheThreadManagerAndThreadPool1Only)
{
    for (orx::clsid_t class_id : {orx::clsid_t{0x88130F32}, orx::clsid_t{0x1B494082}}) {
        // A fresh pointer for each id, so the factory of one round is let go before the next is
        // asked for.
        orx::objptr_t<orx::IObjectFactory> factory;
        EXPECT_EQ(orxGetObjectFactory(&locator_, class_id, factory.Ref()), orx::sOk);
        EXPECT_NE(factory.get(), nullptr);
    }
    // Ids that the module does not serve, 0 among them, are refused and must leave the pointer
    // null.
    for (orx::clsid_t class_id : {orx::clsid_t{0x27C14243}, orx::clsid_t{0x81AC2EDF}, orx::clsid_t{0}}) {
        orx::objptr_t<orx::IObjectFactory> factory;
        EXPECT_EQ(orxGetObjectFactory(&locator_, class_id, factory.Ref()), orx::eNotImplemented);
        EXPECT_EQ(factory.get(), nullptr);
    }
}

TEST_F(ModuleEntryTest, CannotUnloadWhileAFactoryOrAnObjectLives)
{
    // Nothing of the module may be alive at this point, or the sFalse answers below would prove
    // nothing about the factory and the manager.
    EXPECT_EQ(orxCanUnloadModule(), orx::sOk);
    orx::objptr_t<orx::IObjectFactory> factory;
    ASSERT_EQ(orxGetObjectFactory(&locator_, 0x88130F32, factory.Ref()), orx::sOk);
    EXPECT_EQ(orxCanUnloadModule(), orx::sFalse);
    orx::objptr_t<orx::IObject> manager;
    ASSERT_EQ(factory->CreateInstance(&locator_, 0, OutPointer(manager)), orx::sOk);
    // With the factory gone first, the manager alone has to keep the module loaded, so each kind
    // of object is shown to count by itself.
    factory = nullptr;
    EXPECT_EQ(orxCanUnloadModule(), orx::sFalse);
    manager = nullptr;
    EXPECT_EQ(orxCanUnloadModule(), orx::sOk);
}

}  // namespace
}  // namespace orx_test
