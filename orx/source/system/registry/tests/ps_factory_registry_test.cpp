/*
 * Tests a registry of factories by id that is embedded in the fixture, not created through a
 * factory. Two counted objects show which factory a lookup returns and whether the registry has
 * dropped its references after removal or clearing.
 */
#include "ps_factory_registry.h"

#include <gtest/gtest.h>

#include "orx/embedded_object.h"
#include "orx/objptr.h"
#include "orx_test/counted_object.h"

namespace {

class PSFactoryRegistryTest : public ::testing::Test {
protected:
    // Declared before the registry, so they outlive it and any reference it still holds.
    orx_test::CountedObject first{1};
    orx_test::CountedObject second{2};
    orx::EmbeddedObject<orx::PSFactoryRegistry> registry;
};

TEST_F(PSFactoryRegistryTest, AbsentIdsAndDuplicates)
{
    EXPECT_EQ(registry.Init(nullptr), orx::sOk);
    // Removing an absent id gives eAlreadyDone, the code a duplicate registration gives too, while
    // looking one up gives eNotFound.
    EXPECT_EQ(registry.UnregisterFactory(0x42), orx::eAlreadyDone);
    orx::IObject* untouched = &first;
    EXPECT_EQ(registry.GetFactory(0x42, &untouched), orx::eNotFound);
    EXPECT_EQ(untouched, &first);

    EXPECT_EQ(registry.RegisterFactory(0x42, &first), orx::sOk);
    EXPECT_EQ(registry.RegisterFactory(0x42, &second), orx::eAlreadyDone);
    orx::objptr_t<orx::IObject> found;
    EXPECT_EQ(registry.GetFactory(0x42, found.Ref()), orx::sOk);
    EXPECT_EQ(found.get(), &first);
    // The lookup added a reference; it must go first for the count to reach 0 on removal.
    found.reset();
    EXPECT_EQ(registry.UnregisterFactory(0x42), orx::sOk);
    EXPECT_EQ(first.refs(), 0u);
    EXPECT_EQ(second.refs(), 0u);
}

TEST_F(PSFactoryRegistryTest, FailedChecksAndClearing)
{
    EXPECT_EQ(registry.RegisterFactory(0, &first), orx::eUnknownException);
    EXPECT_EQ(registry.RegisterFactory(7, nullptr), orx::eUnknownException);
    EXPECT_EQ(registry.UnregisterFactory(0), orx::eUnknownException);

    ASSERT_EQ(registry.RegisterFactory(7, &first), orx::sOk);
    ASSERT_EQ(registry.RegisterFactory(8, &second), orx::sOk);
    EXPECT_EQ(registry.Clear(), orx::sOk);
    EXPECT_EQ(first.refs(), 0u);
    EXPECT_EQ(second.refs(), 0u);
    orx::IObject* out = nullptr;
    EXPECT_EQ(registry.GetFactory(7, &out), orx::eNotFound);
}

}  // namespace
