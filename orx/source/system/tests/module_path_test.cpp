/*
 * Checks that a module's path is found from the address of one of its functions, and that a failed
 * lookup leaves the caller's string as it was.
 */
#include "orx/module_path.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "test_paths.h"

namespace {

TEST(ModulePath, TheFileNameTheModuleWasOpenedBy)
{
    void* handle = ::dlopen(test_paths::kTestModule, RTLD_NOW);
    ASSERT_NE(handle, nullptr) << ::dlerror();
    const void* entry = ::dlsym(handle, "orxGetObjectFactory");
    ASSERT_NE(entry, nullptr);
    orx::string8_t path;
    EXPECT_EQ(orx::GetModulePath(entry, path), orx::sOk);
    EXPECT_EQ(std::string(path.view()), test_paths::kTestModule);
    ::dlclose(handle);
}

TEST(ModulePath, AnAddressOutsideEveryModuleLeavesThePath)
{
    // A heap block belongs to no loaded module, so there is nothing to find.
    const auto block = std::make_unique<int>(0);
    orx::string8_t path("unchanged");
    EXPECT_EQ(orx::GetModulePath(block.get(), path), orx::eNotFound);
    EXPECT_EQ(std::string(path.view()), "unchanged");
}

}  // namespace
