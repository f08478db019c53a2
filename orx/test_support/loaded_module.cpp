/*
 * Loads a shared module, looks up its two exported functions and provides a fixture that checks
 * before and after a test that the module can be unloaded, and afterwards that the services lent
 * to it were released.
 */
#include "orx_test/loaded_module.h"

#include <dlfcn.h>

#include <gtest/gtest.h>

#include "orx/iallocator.h"
#include "orx/itracer.h"
#include "orx_test/expectations.h"

namespace orx_test {

LoadedModule::LoadedModule(const std::string& path)
{
    // RTLD_NOW resolves undefined symbols at once, so a missing one fails here and not at a later
    // call.
    handle_ = dlopen(path.c_str(), RTLD_NOW);
    if (!handle_) {
        error_ = dlerror();
        return;
    }
    get_factory_ = reinterpret_cast<orx::ObjectFactoryEntry>(dlsym(handle_, "orxGetObjectFactory"));
    can_unload_ = reinterpret_cast<orx::result_t (*)()>(dlsym(handle_, "orxCanUnloadModule"));
    if (!loaded())
        error_ = path + " lacks a module export";
}

LoadedModule::~LoadedModule()
{
    if (handle_)
        dlclose(handle_);
}

ModuleServices::ModuleServices()
{
    locator.Provide(orx::IAllocator::service_id, &allocator);
    locator.Provide(orx::ITracer::service_id, &tracer);
}

void ModuleServices::ExpectAllReleased() const
{
    ExpectCleanAllocator(allocator);
    EXPECT_EQ(tracer.refs(), 0u);
    EXPECT_EQ(locator.refs(), 0u);
}

orx::objptr_t<orx::IObjectFactory> FactoryOf(const LoadedModule& module, orx::clsid_t class_id,
                                             orx::IServiceLocator* locator)
{
    orx::objptr_t<orx::IObjectFactory> factory;
    module.GetObjectFactory(locator, class_id, factory.Ref());
    return factory;
}

void ModuleTest::SetUp()
{
    // A module that already holds objects would spoil the check in TearDown, so the test stops
    // here.
    ASSERT_TRUE(module.loaded()) << module.error();
    ASSERT_EQ(module.CanUnload(), 0);
}

void ModuleTest::TearDown()
{
    // GoogleTest runs TearDown even after a fatal failure in SetUp, so the module may not be
    // loaded.
    if (module.loaded()) {
        EXPECT_EQ(module.CanUnload(), 0) << "the test left an object of the module alive";
    }
    services.ExpectAllReleased();
}

}  // namespace orx_test
