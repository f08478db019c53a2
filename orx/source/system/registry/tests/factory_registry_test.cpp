/*
 * Tests a registry that answers from its own factories first and then from the registries linked
 * to it. The fixture makes two registries through a locator that offers a counting allocator and a
 * capturing tracer, and links them through the separate IFactoryRegistryLinks interface. The tests
 * then judge results by return codes, by which of two counted objects comes back, by the exact
 * trace lines and by the counts left at the end.
 */
#include "factory_registry.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

#include "orx/objptr.h"
#include "orx_test/capturing_tracer.h"
#include "orx_test/counted_object.h"
#include "orx_test/counting_allocator.h"
#include "orx_test/create_by_factory.h"
#include "orx_test/pthread_failures.h"
#include "orx_test/scriptable_locator.h"

namespace {

using orx::FactoryRegistry;
using orx::IFactoryTable;
using orx::objptr_t;

// Gives 0x and lower-case hex digits without leading zeros; the expected trace texts are compared
// whole, so this has to match the tracer's form of an address exactly.
std::string AddressOf(const void* address)
{
    char text[32];
    std::snprintf(text, sizeof text, "0x%" PRIxPTR, reinterpret_cast<std::uintptr_t>(address));
    return text;
}

// Copies the ids into a std::vector so that a test can compare them, order included, with a
// literal list.
std::vector<std::uint32_t> Ids(IFactoryTable* table)
{
    orx::vector_t<std::uint32_t> ids;
    EXPECT_EQ(table->GetFactoryIds(&ids), orx::sOk);
    return std::vector<std::uint32_t>(ids.begin(), ids.end());
}

class FactoryRegistryTest : public ::testing::Test {
protected:
    // The allocator and the tracer must be on offer before the first Make, since the registries
    // are created through this locator.
    void SetUp() override
    {
        locator.Provide(orx::IAllocator::service_id, &allocator);
        locator.Provide(orx::ITracer::service_id, &tracer);
        registry = Make();
        linked = Make();
        ASSERT_TRUE(registry && linked);
    }

    objptr_t<IFactoryTable> Make()
    {
        return orx_test::CreateByFactory<FactoryRegistry, IFactoryTable>(&locator);
    }

    // Asks the table for its linking interface; the returned pointer owns the reference that
    // QueryInterface added, so a temporary gives it back at the end of the statement.
    objptr_t<orx::IFactoryRegistryLinks> Links(IFactoryTable* table)
    {
        objptr_t<orx::IFactoryRegistryLinks> links;
        EXPECT_EQ(table->QueryInterface(orx::IFactoryRegistryLinks::interface_id,
                                        reinterpret_cast<void**>(links.Ref())),
                  orx::sOk);
        return links;
    }

    // Members are destroyed in reverse order, so the two registries go before the locator,
    // allocator, tracer and counted objects that they use.
    orx_test::CountingAllocator allocator;
    orx_test::CapturingTracer tracer;
    orx_test::ScriptableLocator locator;
    orx_test::CountedObject own{1};
    orx_test::CountedObject other{2};
    objptr_t<IFactoryTable> registry;
    objptr_t<IFactoryTable> linked;
};

TEST_F(FactoryRegistryTest, RegisteringAClassALinkedRegistryHasWarnsAndKeepsTheOwnFactory)
{
    ASSERT_EQ(linked->RegisterFactory(42, &other), orx::sOk);
    ASSERT_EQ(Links(registry.get())->Register(linked.get()), orx::sOk);
    // Drops earlier lines, so the single line expected below can come from the RegisterFactory
    // call alone.
    tracer.clear();

    EXPECT_EQ(registry->RegisterFactory(42, &own), orx::sOk);
    ASSERT_EQ(tracer.lines().size(), 1u);
    EXPECT_EQ(tracer.lines()[0].level, orx::kTraceWarning);
    EXPECT_EQ(tracer.lines()[0].text,
              "RegisterFactory @" + AddressOf(registry.get()) +
                  " Factory id 42 has already registred");

    // The clash with the linked registry is only a warning: the new factory is stored, and a
    // lookup prefers it to the linked one.
    objptr_t<orx::IObject> found;
    EXPECT_EQ(registry->GetFactory(42, found.Ref()), orx::sOk);
    EXPECT_EQ(found.get(), &own);
}

// Id 7 is in both linked registries and id 8 in the second alone, so 7 must give the factory of
// the registry linked first, while 8 shows that the search goes on past a registry without the id.
TEST_F(FactoryRegistryTest, LookupFallsBackToLinkedRegistriesInLinkOrder)
{
    auto second = Make();
    ASSERT_EQ(linked->RegisterFactory(7, &own), orx::sOk);
    ASSERT_EQ(second->RegisterFactory(7, &other), orx::sOk);
    ASSERT_EQ(second->RegisterFactory(8, &other), orx::sOk);
    auto links = Links(registry.get());
    ASSERT_EQ(links->Register(linked.get()), orx::sOk);
    tracer.clear();
    ASSERT_EQ(links->Register(second.get()), orx::sOk);
    // The id that both linked registries answer is noted.
    ASSERT_EQ(tracer.lines().size(), 1u);
    EXPECT_EQ(tracer.lines()[0].text,
              "Register @" + AddressOf(registry.get()) + " Factory id 7 has already registred");

    struct Case {
        std::uint32_t id;
        orx::IObject* expected;
    };
    for (const Case& c : {Case{7, &own}, Case{8, &other}}) {
        objptr_t<orx::IObject> found;
        EXPECT_EQ(registry->GetFactory(c.id, found.Ref()), orx::sOk);
        EXPECT_EQ(found.get(), c.expected);
    }
    orx::IObject* untouched = &own;
    EXPECT_EQ(registry->GetFactory(9, &untouched), orx::eNotFound);
}

// The own ids 30, 10, 20 come out as 10, 20, 30, followed by 5, 20 from the first link and 1 from
// the second. The lists are joined, not merged, so 20 appears twice and the whole is not sorted.
TEST_F(FactoryRegistryTest, IdsAreOwnAscendingThenEachLinkedRegistrysInLinkOrder)
{
    auto second = Make();
    for (std::uint32_t id : {30u, 10u, 20u})
        ASSERT_EQ(registry->RegisterFactory(id, &own), orx::sOk);
    ASSERT_EQ(linked->RegisterFactory(20, &other), orx::sOk);
    ASSERT_EQ(linked->RegisterFactory(5, &other), orx::sOk);
    ASSERT_EQ(second->RegisterFactory(1, &other), orx::sOk);
    auto links = Links(registry.get());
    ASSERT_EQ(links->Register(linked.get()), orx::sOk);
    ASSERT_EQ(links->Register(second.get()), orx::sOk);
    EXPECT_EQ(Ids(registry.get()), (std::vector<std::uint32_t>{10, 20, 30, 5, 20, 1}));
}

// A registry can be linked once at a time and not to itself; a null pointer is refused with the
// same code as a self link. Unlinking something that is not linked gives eNotFound, whether it
// never was or has just been taken out.
TEST_F(FactoryRegistryTest, LinkingRules)
{
    auto links = Links(registry.get());
    EXPECT_EQ(links->Register(linked.get()), orx::sOk);
    EXPECT_EQ(links->Register(linked.get()), orx::eFound);
    EXPECT_EQ(links->Register(nullptr), orx::eInvalidArg);
    EXPECT_EQ(links->Register(registry.get()), orx::eInvalidArg);
    auto never_linked = Make();
    EXPECT_EQ(links->Unregister(never_linked.get()), orx::eNotFound);
    EXPECT_EQ(links->Unregister(linked.get()), orx::sOk);
    EXPECT_EQ(links->Unregister(linked.get()), orx::eNotFound);
}

TEST_F(FactoryRegistryTest, AnswersItsInterfaceIds)
{
    // Each id must lead to the same IFactoryTable pointer, and each success adds a reference that
    // has to be released here.
    for (orx::iid_t iid : {0u, 0x75D05098u, 0xA96F285Bu}) {
        void* out = nullptr;
        EXPECT_EQ(registry->QueryInterface(iid, &out), orx::sOk);
        EXPECT_EQ(out, static_cast<IFactoryTable*>(registry.get()));
        static_cast<IFactoryTable*>(out)->Release();
    }
    // Starts non-null, so the check for null proves that a miss clears the output.
    void* out = &own;
    EXPECT_EQ(registry->QueryInterface(0x1234, &out), orx::eNoInterface);
    EXPECT_EQ(out, nullptr);
}

TEST_F(FactoryRegistryTest, FailedLockCreationFailsTheCreationWithATrace)
{
    tracer.clear();
    // Set after the fixture has made its registries, so the failure hits the lock of the one made
    // on the next line.
    orx_test::FailNextPthreadRwlockInit(EAGAIN);
    EXPECT_FALSE(Make());
    char expected[64];
    std::snprintf(expected, sizeof expected, "Failed to construct object; result = %x",
                  static_cast<unsigned>(orx::ErrnoToResult(EAGAIN)));
    ASSERT_EQ(tracer.lines().size(), 1u);
    EXPECT_EQ(tracer.lines()[0].text, expected);
}

TEST_F(FactoryRegistryTest, EverythingGoesBackWithTheLastReference)
{
    ASSERT_EQ(registry->RegisterFactory(1, &own), orx::sOk);
    ASSERT_EQ(Links(registry.get())->Register(linked.get()), orx::sOk);
    // The registry still holds a factory and a link when its last reference goes, and must give up
    // both. The linked one is reset afterwards, so by then no registry is left to hold a block or
    // a reference to the allocator or the locator.
    registry.reset();
    linked.reset();
    EXPECT_EQ(own.refs(), 0u);
    EXPECT_EQ(allocator.live_blocks(), 0u);
    EXPECT_EQ(allocator.refs(), 0u);
    EXPECT_EQ(locator.refs(), 0u);
}

}  // namespace
