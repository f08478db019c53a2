// Allocation through a ZafAllocator and the ring that records failures.
#include <gtest/gtest.h>

#include <cstring>
#include <cwchar>

#include "ZUtils/zaf_allocator.h"
#include "zaf_test/test_allocator.h"

namespace {

// Takes the running failure count, not a slot, and folds it into the ring the same way the
// recording side does. The reference shows whatever the slot holds now, so a later failure can
// change it.
const zaf_allocation_failure& RingEntry(std::uint32_t index)
{
    return zaf_allocation_failure_ring()[index % kZafAllocationFailureRingSize];
}

TEST(ZafAllocatorTest, AllocatesThroughTheRecordAndZeroFills)
{
    zaf_test::TestAllocator allocator;
    auto* block = static_cast<unsigned char*>(zaf_allocator_calloc(allocator.get(), 32));
    ASSERT_NE(block, nullptr);
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(block[i], 0) << i;
    block = static_cast<unsigned char*>(zaf_allocator_realloc(allocator.get(), block, 64));
    ASSERT_NE(block, nullptr);
    // Still one block: realloc replaced the first instead of adding a second.
    EXPECT_EQ(allocator.live_blocks(), 1u);
    zaf_allocator_free(allocator.get(), block);
    EXPECT_EQ(allocator.live_blocks(), 0u);
}

TEST(ZafAllocatorTest, StringCopiesKeepTheTextAndTurnNullIntoEmpty)
{
    zaf_test::TestAllocator allocator;
    char* copy = zaf_allocator_strdup(allocator.get(), "abc");
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy, "abc");
    zaf_allocator_free(allocator.get(), copy);

    // Taken before the null cases to show that neither of them counts as a failure.
    const std::uint32_t before = zaf_allocation_failure_index();
    char* empty = zaf_allocator_strdup(allocator.get(), nullptr);
    // A null text gives a real one-byte block holding only the terminator, which the caller has to
    // free like any other copy.
    ASSERT_NE(empty, nullptr);
    EXPECT_STREQ(empty, "");
    zaf_allocator_free(allocator.get(), empty);

    EXPECT_EQ(zaf_allocator_strdup_opt(allocator.get(), nullptr), nullptr);
    EXPECT_EQ(zaf_allocation_failure_index(), before);
    // The two are the copies of "abc" and of the null text turned into "".
    EXPECT_EQ(allocator.allocations(), 2u) << "the optional copy of null allocates nothing";

    wchar_t* wide = zaf_allocator_wcsdup(allocator.get(), L"xy");
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(std::wcscmp(wide, L"xy"), 0);
    zaf_allocator_free(allocator.get(), wide);
    wchar_t* wide_empty = zaf_allocator_wcsdup(allocator.get(), nullptr);
    ASSERT_NE(wide_empty, nullptr);
    EXPECT_EQ(wide_empty[0], L'\0');
    zaf_allocator_free(allocator.get(), wide_empty);
    EXPECT_EQ(allocator.live_blocks(), 0u);
}

// Each failing level leaves its own entry: {entries written, size of the last, pointer of the last}.
TEST(ZafAllocatorTest, EveryFailingLevelRecordsAnEntry)
{
    zaf_test::TestAllocator allocator;
    allocator.FailAfter(0);
    // Static, so the captureless lambdas below can name it; the local array kept has to reach them
    // as a parameter instead.
    static const char kText[] = "hello";
    char kept[] = "kept";
    struct Case {
        const char* name;
        void* (*call)(const ZafAllocator*, char* block);
        std::uint32_t entries;
        std::size_t last_size;
        const void* last_pointer;
    };
    // The entry counts follow the nesting of the calls. For "hello", strdup asks for 5 + 1 = 6
    // bytes: the inner allocation records {6, null}, then the copy records {6, text}. The optional
    // form adds a third entry, {0, text}. Only realloc records the old block as its pointer.
    const Case cases[] = {
        {"malloc", [](const ZafAllocator* a, char*) { return zaf_allocator_malloc(a, 10); }, 1, 10, nullptr},
        {"calloc", [](const ZafAllocator* a, char*) { return zaf_allocator_calloc(a, 12); }, 2, 12, nullptr},
        {"realloc", [](const ZafAllocator* a, char* b) { return zaf_allocator_realloc(a, b, 20); }, 1, 20, kept},
        {"strdup", [](const ZafAllocator* a, char*) -> void* { return zaf_allocator_strdup(a, kText); }, 2, 6, kText},
        {"strdup_opt", [](const ZafAllocator* a, char*) -> void* { return zaf_allocator_strdup_opt(a, kText); }, 3, 0, kText},
    };
    for (const Case& c : cases) {
        // The index is shared by the whole process and is not reset, so only the difference means
        // anything; unsigned subtraction keeps it right even when the counter wraps.
        const std::uint32_t before = zaf_allocation_failure_index();
        EXPECT_EQ(c.call(allocator.get(), kept), nullptr) << c.name;
        ASSERT_EQ(zaf_allocation_failure_index() - before, c.entries) << c.name;
        // The index names the next free entry, so with two entries written the last one is at
        // before + 1.
        const zaf_allocation_failure& last = RingEntry(before + c.entries - 1);
        EXPECT_EQ(last.size, c.last_size) << c.name;
        EXPECT_EQ(last.pointer, c.last_pointer) << c.name;
        EXPECT_EQ(last.allocator, allocator.get()) << c.name;
        EXPECT_NE(last.caller, nullptr) << c.name;
    }
}

TEST(ZafAllocatorTest, TheRingWrapsAfterItsSize)
{
    zaf_test::TestAllocator allocator;
    allocator.FailAfter(0);
    const std::uint32_t first = zaf_allocation_failure_index();
    // One failure more than the ring holds, each with its own size: 1000 goes to the first slot,
    // 1001 to the second, and the last, 2024, comes back to the first.
    for (std::size_t i = 0; i < kZafAllocationFailureRingSize + 1; ++i)
        EXPECT_EQ(zaf_allocator_malloc(allocator.get(), 1000 + i), nullptr);
    EXPECT_EQ(RingEntry(first).size, 1000 + kZafAllocationFailureRingSize)
        << "the 1025th failure overwrote the first";
    EXPECT_EQ(RingEntry(first + 1).size, 1001u);
}

TEST(ZafAllocatorTest, DefaultAllocatorIsTheBuiltinOneUntilReplaced)
{
    const ZafAllocator* builtin = get_builtin_allocator();
    ASSERT_NE(builtin, nullptr);
    EXPECT_EQ(builtin->user_data, nullptr);
    // Null clears the stored choice, so the next query falls back to the builtin record whatever
    // an earlier test left behind.
    set_default_allocator(nullptr);
    EXPECT_EQ(get_default_allocator(), builtin);

    zaf_test::TestAllocator allocator;
    set_default_allocator(allocator.get());
    EXPECT_EQ(get_default_allocator(), allocator.get());
    // The default is a process-wide pointer to the record, so it has to be taken back before the
    // local allocator goes out of scope.
    set_default_allocator(nullptr);
    reset_builtin_allocator();
    // Resetting the builtin pointer does not change the answer: the fallback stores the address of
    // the same static record again.
    EXPECT_EQ(get_default_allocator(), builtin);

    void* block = zaf_allocator_malloc(builtin, 8);
    ASSERT_NE(block, nullptr);
    zaf_allocator_free(builtin, block);
}

}  // namespace
