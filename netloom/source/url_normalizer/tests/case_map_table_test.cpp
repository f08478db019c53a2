/*
 * Checks the lower-case table against the locale it is built from, and the lookup that takes a
 * code point to its entry. The building tests fill local tables and compare them with fixed values
 * and with LocaleLower, which asks the locale directly; they also count allocations and make one
 * fail. The lookup test sets up the static tables first and then probes both sides of the range
 * limits.
 */
#include "netloom/source/url_normalizer/case_map_table.h"

#include <gtest/gtest.h>

#include <locale>
#include <new>

#include "orx/vector.h"
#include "orx_test/heap_failures.h"
#include "static_tables.h"

namespace {

using CaseTable = orx::vector_t<std::uint32_t>;

std::uint32_t LocaleLower(const std::locale& locale, std::uint32_t c)
{
    // The cast needs a wchar_t that holds a whole code point: with 16 bits, 0x10400 would be cut
    // to 0x0400.
    return static_cast<std::uint32_t>(
        std::use_facet<std::ctype<wchar_t>>(locale).tolower(static_cast<wchar_t>(c)));
}

TEST(BuildCaseMapTable, OneBlockOfItsFinalSizeWithTheLocalesLowerCaseForms)
{
    const std::locale utf8("C.UTF-8");
    CaseTable table;
    const unsigned long before = orx_test::MallocCalls();
    UrlNorm::BuildCaseMapTable(table, utf8);
    // A second allocation would mean that the table grew while it was being filled.
    EXPECT_EQ(orx_test::MallocCalls() - before, 1u);
    ASSERT_EQ(table.size(), 11896u);
    EXPECT_EQ(table.capacity(), 11896u);

    struct Entry {
        std::uint32_t index;
        std::uint32_t lower;
    };
    const Entry entries[] = {{0x41, 0x61},    {0x61, 0x61},    {0xC9, 0xE9},
                             {0x0, 0x0},      {11506, 0x2CF3}, {11507, 0xA641},
                             {11869, 0x0266}, {11870, 0xFF41}, {11895, 0xFF5A}};
    for (const Entry& entry : entries)
        EXPECT_EQ(table[entry.index], entry.lower) << entry.index;
    // Every entry is the locale's own answer for its code point.
    const std::uint32_t starts[] = {0, 0xA640, 0xFF21};
    // The three ranges lie one after another in the table: 11507 entries from 0, 363 from 0xA640
    // and 26 from 0xFF21, 11896 in all. Index 11869 is thus 362 places into the second range, code
    // point 0xA7AA.
    const std::uint32_t firsts[] = {0, 11507, 11870};
    for (std::uint32_t range = 0; range < 3; ++range) {
        const std::uint32_t end = range < 2 ? firsts[range + 1] : 11896;
        for (std::uint32_t index = firsts[range]; index < end; ++index)
            ASSERT_EQ(table[index], LocaleLower(utf8, starts[range] + index - firsts[range]))
                << index;
    }

    // The classic locale lowers ASCII only.
    CaseTable classic;
    UrlNorm::BuildCaseMapTable(classic, std::locale::classic());
    EXPECT_EQ(classic[0x41], 0x61u);
    EXPECT_EQ(classic[0xC9], 0xC9u);
}

TEST(BuildCaseMapTable, RunningOutOfMemoryLeavesTheTableAsItWas)
{
    CaseTable table;
    // The entry put in beforehand would reveal a failed build that had cleared or replaced the
    // contents.
    table.push_back(7);
    orx_test::FailNextMalloc();
    EXPECT_THROW(UrlNorm::BuildCaseMapTable(table, std::locale::classic()), std::bad_alloc);
    ASSERT_EQ(table.size(), 1u);
    EXPECT_EQ(table[0], 7u);
}

TEST(FillCaseMapRange, AppendsAfterWhatTheTableHolds)
{
    CaseTable table;
    table.push_back(1);
    // The last argument is a count, not an end: 3 from 0x40 covers 0x40, 0x41 and 0x42.
    UrlNorm::FillCaseMapRange(table, std::locale::classic(), 0x40, 3);
    ASSERT_EQ(table.size(), 4u);
    EXPECT_EQ(table[1], 0x40u);
    EXPECT_EQ(table[2], 0x61u);
    EXPECT_EQ(table[3], 0x62u);
}

TEST(ToLowerCodePoint, LooksUpTheThreeRangesAndLeavesEveryOtherCodePoint)
{
    urlnorm_test::UseStaticTables();
    const std::locale utf8("C.UTF-8");
    struct Case {
        std::uint32_t c;
        std::uint32_t lower;
    };
    const Case cases[] = {
        {0x41, 0x61}, {0x61, 0x61}, {0x0, 0x0}, {0xC9, 0xE9},
        // The last entry of the first range, and beyond it.
        {0x2CF2, 0x2CF3}, {0x2CF3, 0x2CF3}, {0xA63F, 0xA63F},
        {0xA640, 0xA641}, {0xA7AA, 0x0266}, {0xFF21, 0xFF41}, {0xFF3A, 0xFF5A},
        {0xFF3B, 0xFF3B}, {0xFFFF, 0xFFFF}, {0x110000, 0x110000}, {0xFFFFFFFF, 0xFFFFFFFF},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UrlNorm::ToLowerCodePoint(c.c), c.lower) << std::hex << c.c;
    // The locale lowers these, outside the ranges: they are left to the caller.
    for (std::uint32_t c : {0xA7ABu, 0x10400u}) {
        // Shows that the locale does have a lower-case form here, without which the next check
        // would prove nothing about the range limits. 0xA7AB lies just past the second range.
        EXPECT_NE(LocaleLower(utf8, c), c) << std::hex << c;
        EXPECT_EQ(UrlNorm::ToLowerCodePoint(c), c) << std::hex << c;
    }
}

}  // namespace
