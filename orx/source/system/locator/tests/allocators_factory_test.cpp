/*
 * Checks which heap allocator the allocators factory makes for each flags value and that memory
 * from it can be used, grown and freed. The fixture offers a counting allocator through a
 * scriptable locator and creates the factory from it, so blocks taken from the factory's allocator
 * show up in a count. The kind made is told by dynamic_cast, its lifetime by the module object
 * count.
 */
#include "allocators_factory.h"

#include <gtest/gtest.h>

#include <cstring>

#include "heap_allocators.h"
#include "orx/module_object_count.h"
#include "orx/objptr.h"
#include "orx_test/create_by_factory.h"
#include "orx_test/counting_allocator.h"
#include "orx_test/scriptable_locator.h"

namespace {

class AllocatorsFactoryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        locator.Provide(orx::IAllocator::service_id, &allocator);
        factory = orx_test::CreateByFactory<orx::AllocatorsFactory, orx::IAllocatorsFactory>(
            &locator);
        ASSERT_TRUE(factory);
    }

    // Members are destroyed in reverse order, so the factory is released while the locator and the
    // allocator still exist.
    orx_test::CountingAllocator allocator;
    orx_test::ScriptableLocator locator;
    orx::objptr_t<orx::IAllocatorsFactory> factory;
};

TEST_F(AllocatorsFactoryTest, FlagsChooseTheAllocatorKind)
{
    struct Case {
        std::uint32_t flags;
        bool zero_filled;
    };
    // Only bit 0 chooses zero filling: 2 (binary 10) still gives the malloc kind, 3 (binary 11)
    // the calloc kind.
    for (const Case& c : {Case{0, false}, Case{1, true}, Case{2, false}, Case{3, true}}) {
        SCOPED_TRACE(c.flags);
        // Read after SetUp made the factory, so the difference counts the new allocator alone.
        const std::int32_t objects_before = orx::ModuleObjectCount.load();
        orx::objptr_t<orx::IAllocator> made;
        ASSERT_EQ(factory->CreateAllocatorWithFlags(c.flags, made.Ref()), orx::sOk);
        ASSERT_TRUE(made);
        EXPECT_EQ(orx::ModuleObjectCount.load(), objects_before + 1);
        EXPECT_EQ(dynamic_cast<orx::CallocAllocator*>(made.get()) != nullptr, c.zero_filled);
        EXPECT_EQ(dynamic_cast<orx::MallocAllocator*>(made.get()) != nullptr, !c.zero_filled);
        if (c.zero_filled) {
            constexpr std::uint32_t kSize = 4096;
            auto* block = static_cast<unsigned char*>(made->Alloc(kSize));
            ASSERT_NE(block, nullptr);
            const unsigned char zeros[kSize] = {};
            EXPECT_EQ(std::memcmp(block, zeros, kSize), 0);
            made->Free(block);
        }
        // Drops the only reference, which must destroy the allocator and bring the count back.
        made.reset();
        EXPECT_EQ(orx::ModuleObjectCount.load(), objects_before);
    }
    // Nothing of the made allocators came from the factory's own allocator.
    EXPECT_EQ(allocator.live_blocks(), 1u);
}

TEST_F(AllocatorsFactoryTest, CreateAllocatorMakesAMallocAllocatorWhoseBlocksWork)
{
    orx::objptr_t<orx::IAllocator> made;
    ASSERT_EQ(factory->CreateAllocator(made.Ref()), orx::sOk);
    EXPECT_NE(dynamic_cast<orx::MallocAllocator*>(made.get()), nullptr);
    auto* block = static_cast<char*>(made->Alloc(8));
    ASSERT_NE(block, nullptr);
    // Eight bytes are seven letters and the terminator, which the string comparison after Realloc
    // relies on.
    std::memcpy(block, "abcdefg", 8);
    block = static_cast<char*>(made->Realloc(block, 1024));
    ASSERT_NE(block, nullptr);
    EXPECT_STREQ(block, "abcdefg");
    made->Free(block);
    EXPECT_EQ(factory->CreateAllocator(nullptr), orx::eInvalidArg);
}

}  // namespace
