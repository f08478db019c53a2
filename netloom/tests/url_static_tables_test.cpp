/*
 * Checks the lookup tables and the locale copy that InitStaticTables builds once, then where
 * AllocBlock takes its memory from. The pointers outlive a call, so order matters: the failing
 * build has to precede the first successful one, or the null checks would not hold.
 */
#include "netloom/source/url_normalizer/url_static_tables.h"

#include <gtest/gtest.h>

#include <clocale>
#include <locale>
#include <new>

#include "orx_test/counting_allocator.h"
#include "orx_test/heap_failures.h"

namespace {

TEST(UrlStaticTables, AsciiLowerAndHexDigitsAndACopyOfTheGlobalLocale)
{
    // Memory running out keeps nothing: the tables stay null and a later call builds them.
    orx_test::FailNextMalloc();
    EXPECT_THROW(UrlNorm::InitStaticTables(), std::bad_alloc);
    EXPECT_EQ(UrlNorm::AsciiLowerTable, nullptr);
    EXPECT_EQ(UrlNorm::HexDigitTable, nullptr);
    EXPECT_EQ(UrlNorm::ModuleLocale, nullptr);

    const std::locale previous = std::locale::global(std::locale("C.UTF-8"));
    UrlNorm::InitStaticTables();
    // Restored before the checks, so the name C.UTF-8 below can only come from a copy taken during
    // the call.
    std::locale::global(previous);
    ASSERT_NE(UrlNorm::ModuleLocale, nullptr);
    EXPECT_EQ(UrlNorm::ModuleLocale->name(), "C.UTF-8");
    // Built once: a second call keeps the first copy.
    UrlNorm::InitStaticTables();
    EXPECT_EQ(UrlNorm::ModuleLocale->name(), "C.UTF-8");

    ASSERT_NE(UrlNorm::AsciiLowerTable, nullptr);
    ASSERT_NE(UrlNorm::HexDigitTable, nullptr);
    for (unsigned i = 0; i < 128; ++i) {
        const unsigned lower = i >= 'A' && i <= 'Z' ? i + 32 : i;
        EXPECT_EQ(UrlNorm::AsciiLowerTable[i], lower) << i;
    }
    struct Digit {
        char text;
        unsigned value;
    };
    // 127 marks a character that is no hex digit. The slash, colon, at sign, G, backquote and g
    // are the direct neighbours of the three digit ranges, where an off-by-one would show.
    const Digit digits[] = {{'0', 0}, {'9', 9}, {'A', 10}, {'F', 15}, {'a', 10}, {'f', 15},
                            {'G', 127}, {'g', 127}, {'/', 127}, {':', 127}, {'@', 127},
                            {'`', 127}, {'\0', 127}, {'\x7f', 127}};
    for (const Digit& digit : digits)
        EXPECT_EQ(UrlNorm::HexDigitTable[static_cast<unsigned char>(digit.text)], digit.value)
            << digit.text;
}

TEST(UrlStaticTables, BlocksComeFromTheAllocatorWhenOneIsGiven)
{
    orx_test::CountingAllocator allocator;
    void* block = UrlNorm::AllocBlock(&allocator, 48);
    EXPECT_EQ(allocator.live_blocks(), 1u);
    allocator.Free(block);
    EXPECT_EQ(allocator.live_blocks(), 0u);

    // With a null allocator the block comes from malloc, whose failure surfaces as bad_alloc.
    orx_test::FailNextMalloc();
    EXPECT_THROW(UrlNorm::AllocBlock(nullptr, 48), std::bad_alloc);
}

}  // namespace
