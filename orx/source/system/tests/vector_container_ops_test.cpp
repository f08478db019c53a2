/*
 * Drives a vector of ThreadManagerSettings through the function table kVectorContainerOps and
 * checks what comes back against the vector itself. The operations report through a result code
 * and hand any value back through an out pointer, so the tests assert the code before they read
 * the value. The type record for such vectors has to point at the same table, and failed growth
 * and null arguments must come back as codes.
 */
#include "orx/vector_container_ops.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "orx/meta_info_catalogue.h"
#include "orx_test/counting_allocator.h"

namespace {

using orx::ThreadManagerSettings;
using Ops = orx::detail::VectorContainerOps<ThreadManagerSettings>;

const Ops& ops = orx::detail::kVectorContainerOps<ThreadManagerSettings>;

TEST(VectorContainerOpsTest, ResizeCountAndElements)
{
    orx::vector_t<ThreadManagerSettings> settings;
    ASSERT_EQ(ops.Resize(&settings, 3), orx::sOk);
    std::uint32_t count = 0;
    ASSERT_EQ(ops.GetCount(&settings, &count), orx::sOk);
    EXPECT_EQ(count, 3u);

    void* element = nullptr;
    ASSERT_EQ(ops.GetElement(&settings, 2, &element), orx::sOk);
    EXPECT_EQ(element, &settings[2]);
    EXPECT_EQ(static_cast<ThreadManagerSettings*>(element)->maximumThreads, 0u);
    // Reset to null so that the refused call below can be seen to leave the out pointer alone;
    // with three elements, 2 is the last valid index and 3 the first refused.
    element = nullptr;
    EXPECT_EQ(ops.GetElement(&settings, 3, &element), orx::eInvalidArg);
    EXPECT_EQ(element, nullptr);

    ASSERT_EQ(ops.Resize(&settings, 1), orx::sOk);
    EXPECT_EQ(settings.size(), 1u);
}

TEST(VectorContainerOpsTest, ElementDescriptorAndSize)
{
    const orx::MetaInfo* descriptor = nullptr;
    ASSERT_EQ(ops.GetElementMetaInfo(&descriptor), orx::sOk);
    EXPECT_EQ(descriptor, orx::DescriptorOf<ThreadManagerSettings>());
    std::uint32_t size = 0;
    ASSERT_EQ(ops.GetElementSize(&size), orx::sOk);
    EXPECT_EQ(size, sizeof(ThreadManagerSettings));

    const orx::FieldTypeRecord& record = orx::detail::kVectorTypeRecord<ThreadManagerSettings>;
    EXPECT_EQ(record.type_word, 0x00012000u);
    // Compared by address: the record must point at this very table, not at an equal copy.
    EXPECT_EQ(record.container_ops, &ops);
    EXPECT_EQ(*record.descriptor_cell, orx::DescriptorOf<ThreadManagerSettings>());
}

TEST(VectorContainerOpsTest, AFailedGrowthIsReturnedAndKeepsTheVector)
{
    orx_test::CountingAllocator allocator;
    {
        orx::vector_t<ThreadManagerSettings> settings(&allocator);
        ASSERT_EQ(ops.Resize(&settings, 1), orx::sOk);
        allocator.FailAllAllocs();
        EXPECT_EQ(ops.Resize(&settings, 100), orx::eOutOfMemory);
        EXPECT_EQ(settings.size(), 1u);
        EXPECT_EQ(ops.Resize(&settings, 0xFFFFFFFFu), orx::eOutOfMemory);  // beyond the limit
    }
    // The vector's scope has closed, so a block still live here would be one that the failed
    // growths leaked.
    EXPECT_EQ(allocator.live_blocks(), 0u);
}

TEST(VectorContainerOpsTest, NullPointersAreRefused)
{
    orx::vector_t<ThreadManagerSettings> settings;
    std::uint32_t count = 0;
    void* element = nullptr;
    EXPECT_EQ(ops.Resize(nullptr, 1), orx::eInvalidArg);
    EXPECT_EQ(ops.GetCount(nullptr, &count), orx::eInvalidArg);
    EXPECT_EQ(ops.GetCount(&settings, nullptr), orx::eInvalidArg);
    EXPECT_EQ(ops.GetElement(nullptr, 0, &element), orx::eInvalidArg);
    EXPECT_EQ(ops.GetElement(&settings, 0, nullptr), orx::eInvalidArg);
    EXPECT_EQ(ops.GetElementMetaInfo(nullptr), orx::eInvalidArg);
    EXPECT_EQ(ops.GetElementSize(nullptr), orx::eInvalidArg);
}

}  // namespace
