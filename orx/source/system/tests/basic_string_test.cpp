/*
 * Pins down the behaviour of the string class for char and char16_t: inline storage, growth,
 * limits and their error texts, arguments that point into the string itself, and which allocator
 * owns what. A counting allocator records requests, frees and references, and can be told to
 * refuse. The tests share no state. Where one ends with ExpectCleanAllocator, its strings have
 * already been destroyed, usually by an inner scope, so that leftover blocks or references would
 * show.
 */
#include "orx/basic_string.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>

#include "orx_test/counting_allocator.h"
#include "orx_test/expectations.h"
#include "orx_test/text.h"

namespace {

using orx::string8_t;
using orx::string_t;
using orx_test::CountingAllocator;
using orx_test::ExpectCleanAllocator;
using orx_test::ExpectThrowWithText;

using orx_test::Text;

// The length is passed along, so the text does not depend on its terminating zero. Without an
// allocator the string is built with a null one.
string_t Units(const std::u16string& text, orx::IAllocator* allocator = nullptr)
{
    return string_t(text.data(), static_cast<std::uint32_t>(text.size()), allocator);
}

TEST(BasicString, DefaultStringsUseTheInlineBuffer)
{
    CountingAllocator allocator;
    {
        string_t wide(&allocator);
        string8_t narrow(&allocator);
        // Capacity leaves out the terminating zero: 7 + 1 units of two bytes and 15 + 1 units of
        // one byte both fill 16 bytes.
        EXPECT_EQ(wide.capacity(), 7u);
        EXPECT_EQ(narrow.capacity(), 15u);
        EXPECT_EQ(wide.size(), 0u);
        EXPECT_EQ(wide.data()[0], u'\0');
        EXPECT_EQ(narrow.data()[0], '\0');
        // Each string holds a reference to its allocator from construction on, even though neither
        // has asked for a block.
        EXPECT_EQ(allocator.refs(), 2u);
    }
    EXPECT_EQ(allocator.allocs(), 0);
    ExpectCleanAllocator(allocator);
}

TEST(BasicString, TheEighthUtf16UnitMovesToABlockOfFifteenUnits)
{
    CountingAllocator allocator;
    {
        string_t s(&allocator);
        s.append(u"abcdefg", 7);
        EXPECT_EQ(s.capacity(), 7u);
        EXPECT_EQ(allocator.allocs(), 0);

        s.append(u"h", 1);
        // Doubling 7 gives 14, and the block has one more unit for the zero: 15 units, or 30
        // bytes.
        EXPECT_EQ(s.capacity(), 14u);
        EXPECT_EQ(allocator.allocs(), 1);
        EXPECT_EQ(allocator.size_of(s.data()), 15u * sizeof(char16_t));
        EXPECT_EQ(Text(s), u"abcdefgh");
        EXPECT_EQ(s.data()[8], u'\0');
    }
    ExpectCleanAllocator(allocator);
}

TEST(BasicString, TheSixteenthCharMovesToABlockOfThirtyOneBytes)
{
    CountingAllocator allocator;
    {
        string8_t s(&allocator);
        s.append("0123456789abcde", 15);
        EXPECT_EQ(allocator.allocs(), 0);
        // push_back grows by the same rule as append: 15 doubles to 30, plus one byte for the
        // zero.
        s.push_back('f');
        EXPECT_EQ(s.capacity(), 30u);
        EXPECT_EQ(allocator.size_of(s.data()), 31u);
        EXPECT_EQ(Text(s), "0123456789abcdef");
    }
    ExpectCleanAllocator(allocator);
}

TEST(BasicString, AKnownTextGetsAnExactBlockAndLaterGrowthDoubles)
{
    CountingAllocator allocator;
    {
        string_t s = Units(u"01234567890123456789", &allocator);
        // The constructor knows the final length and asks for just 20 units and the zero. One more
        // unit no longer fits, so the append doubles 20 to 40 and frees the first block.
        EXPECT_EQ(s.capacity(), 20u);
        EXPECT_EQ(allocator.size_of(s.data()), 21u * sizeof(char16_t));

        s.append(u"x", 1);
        EXPECT_EQ(s.capacity(), 40u);
        EXPECT_EQ(Text(s), u"01234567890123456789x");
        EXPECT_EQ(allocator.allocs(), 2);
        EXPECT_EQ(allocator.frees(), 1);
    }
    ExpectCleanAllocator(allocator);
}

TEST(BasicString, GrowthTakesTheLargerOfDoubleAndWhatIsNeeded)
{
    string_t s(u"abc");
    s.append(string_t(u"0123456789012345678901234"));  // 28 units needed, 14 from doubling
    EXPECT_EQ(s.capacity(), 28u);
    // Here doubling wins: 29 units are needed and twice 28 is 56.
    s.append(1, u'z');
    EXPECT_EQ(s.capacity(), 56u);
    EXPECT_EQ(s.size(), 29u);
}

TEST(BasicString, AppendingIsAmortisedConstant)
{
    CountingAllocator allocator;
    {
        string_t s(&allocator);
        // The texts copied at the eight growths add up to 7 + 14 + ... + 896 = 1785 units, fewer
        // than two for each push.
        for (int i = 0; i < 1000; ++i)
            s.push_back(u'a');
        // 7 -> 14 -> 28 -> 56 -> 112 -> 224 -> 448 -> 896 -> 1792.
        EXPECT_EQ(allocator.allocs(), 8);
        EXPECT_EQ(s.capacity(), 1792u);
    }
    ExpectCleanAllocator(allocator);
}

TEST(BasicString, SelfAppendDoublesTheText)
{
    struct Case {
        std::u16string text;
    };
    // The lengths take different ways through growth: 3 units stay inline at 6 and leave at 12, 7
    // units leave the inline buffer at the first append, and 20 units go from block to block.
    const Case cases[] = {{u"abc"}, {u"abcdefg"}, {u"0123456789abcdefghij"}};
    for (const auto& c : cases) {
        CountingAllocator allocator;
        {
            string_t s = Units(c.text, &allocator);
            // The source is the string's own buffer, so growth has to copy from it before letting
            // it go.
            s.append(s.data(), s.size());
            EXPECT_EQ(Text(s), c.text + c.text);
            s.append(s);
            EXPECT_EQ(Text(s), c.text + c.text + c.text + c.text);
        }
        ExpectCleanAllocator(allocator);
    }
}

TEST(BasicString, SelfAppendOfAPartReadsTheOldBlockBeforeItIsFreed)
{
    CountingAllocator allocator;
    {
        string8_t s("0123456789abcdef", &allocator);  // exact block: any append grows
        // 16 + 6 units do not fit the block of 16, so the source lies in the block being replaced.
        // Freeing that block before the copy would read released memory.
        s.append(s.data() + 10, 6);
        EXPECT_EQ(Text(s), "0123456789abcdefabcdef");
        EXPECT_EQ(allocator.frees(), 1);
    }
    ExpectCleanAllocator(allocator);
}

TEST(BasicString, AFailedGrowthKeepsTheOldText)
{
    CountingAllocator allocator;
    string_t s = Units(u"abcde", &allocator);
    // Five units sit inline, so the block for 5 + 10 units is the first request, and that one is
    // refused. The string must not have changed its text, capacity or terminating zero by then.
    allocator.FailAllocAt(1);
    EXPECT_THROW(s.append(u"0123456789", 10), std::bad_alloc);
    EXPECT_EQ(Text(s), u"abcde");
    EXPECT_EQ(s.capacity(), 7u);
    EXPECT_EQ(s.data()[5], u'\0');
}

TEST(BasicString, GrowthLimitsAreCheckedBeforeAnyAllocation)
{
    CountingAllocator allocator;
    {
        string_t wide(&allocator);
        // 0x7FFFFFFF units and the zero are 0x80000000 units, or 2^32 bytes, which a 32-bit byte
        // count cannot hold.
        ExpectThrowWithText<std::length_error>([&] { wide.reserve_extra(0x7FFFFFFFu); },
                                               "orx::basic_string_t::reserve_extra()");
        string8_t narrow(&allocator);
        ExpectThrowWithText<std::length_error>([&] { narrow.reserve_extra(0xFFFFFFFEu); },
                                               "orx::basic_string_t::reserve_extra()");
        narrow.append("abc", 3);
        // The limit applies to the sum with the present length: 3 + 0xFFFFFFFB is 0xFFFFFFFE, the
        // total refused above for the empty string.
        ExpectThrowWithText<std::length_error>([&] { narrow.reserve_extra(0xFFFFFFFBu); },
                                               "orx::basic_string_t::reserve_extra()");
        ExpectThrowWithText<std::length_error>(
            [&] { narrow.resize_extra_at(0xFFFFFFFBu, 0, 0); },
            "orx::basic_string_t::resize_extra_at");
        // The source has a single character, so the length has to be refused before anything is
        // read from it.
        ExpectThrowWithText<std::length_error>(
            [&] { narrow.insert(0, "x", 0xFFFFFFFBu); }, "orx::basic_string_t::insert");
        EXPECT_EQ(allocator.allocs(), 0);
        EXPECT_EQ(Text(narrow), "abc");
    }
    ExpectCleanAllocator(allocator);
}

TEST(BasicString, TheLongestGrowthThatPassesTheLimitAsksForItsBlock)
{
    CountingAllocator allocator;
    allocator.FailAllAllocs();
    {
        string_t wide(&allocator);
        // One unit below the refused count: 0x7FFFFFFE units and the zero take 0xFFFFFFFE bytes,
        // which still fits 32 bits. The request therefore reaches the allocator, and the error is
        // bad_alloc instead of length_error. The refused request counts in allocs().
        EXPECT_THROW(wide.reserve_extra(0x7FFFFFFEu), std::bad_alloc);
        EXPECT_EQ(allocator.allocs(), 1);
        EXPECT_EQ(wide.capacity(), 7u);
    }
    ExpectCleanAllocator(allocator);
}

TEST(BasicString, ConstructorsRefuseCountsTheyCannotHold)
{
    CountingAllocator allocator;
    const char16_t unit = u'x';
    // 0x80000000 units of two bytes are 2^32 bytes, which would wrap to 0 in 32 bits. The pointer
    // leads to one unit, so the check must come before any read.
    ExpectThrowWithText<std::length_error>([&] { (void)string_t(&unit, 0x80000000u, &allocator); },
                                           "orx::basic_string_t constructor");
    // A block for 0x7FFFFFFF units and the zero would need 2^32 bytes.
    ExpectThrowWithText<std::length_error>([&] { (void)string_t(&unit, 0x7FFFFFFFu, &allocator); },
                                           "orx::basic_string_t constructor");
    // With one-byte units the zero is what goes over: 0xFFFFFFFF + 1 is 2^32.
    ExpectThrowWithText<std::length_error>([&] { (void)string8_t("x", 0xFFFFFFFFu, &allocator); },
                                           "orx::basic_string_t constructor");
    ExpectThrowWithText<std::length_error>([&] { (void)string_t(0x80000000u, u'x', &allocator); },
                                           "orx::basic_string_t fill constructor");
    ExpectThrowWithText<std::length_error>([&] { (void)string8_t(0xFFFFFFFFu, 'x', &allocator); },
                                           "orx::basic_string_t fill constructor");
    EXPECT_EQ(allocator.allocs(), 0);
    ExpectCleanAllocator(allocator);
}

TEST(BasicString, FillAndTextConstructors)
{
    EXPECT_EQ(Text(string_t(3, u'z')), u"zzz");
    EXPECT_EQ(string_t(20, u'z').capacity(), 20u);
    // A null text pointer is accepted and gives an empty string.
    EXPECT_EQ(Text(string8_t(static_cast<const char*>(nullptr))), "");
    EXPECT_EQ(Text(string8_t("hello")), "hello");
}

TEST(BasicString, InsertAtTheLengthAppendsAndPastItThrows)
{
    string_t s(u"abc");
    s.insert(3, u"de", 2);
    EXPECT_EQ(Text(s), u"abcde");
    s.insert(0, u"<", 1);
    // Position 3 is counted after the "<" went in: "<abcde" splits into "<ab" and "cde".
    s.insert(3, u"-", 1);
    EXPECT_EQ(Text(s), u"<ab-cde");
    ExpectThrowWithText<std::out_of_range>([&] { s.insert(s.size() + 1, u"x", 1); },
                                           "orx::basic_string_t::insert");
    EXPECT_EQ(Text(s), u"<ab-cde");
}

TEST(BasicString, InsertOfAPartOfItselfCopiesItFirst)
{
    CountingAllocator allocator;
    {
        string8_t grows("abcdef", &allocator);
        // There is room in place, so opening the gap moves "cdef" from 2 to 5 and overwrites part
        // of the source. Read afterwards, offset 3 would give "dec" instead of "def".
        grows.insert(2, grows.data() + 3, 3);
        EXPECT_EQ(Text(grows), "abdefcdef");

        string8_t big("0123456789abcdef", &allocator);  // exact block: the insert reallocates
        big.insert(1, big.data() + 10, 6);
        EXPECT_EQ(Text(big), "0abcdef123456789abcdef");
    }
    ExpectCleanAllocator(allocator);
}

TEST(BasicString, ResizeExtraAtOpensRoomForTheCaller)
{
    // Room in place and in a new block: the head and the moved tail come out the same.
    for (const std::uint32_t reserve : {0u, 64u}) {
        // The text fills an exact block of 16, so with no reserve the 19 units need a new block,
        // while a reserve of 64 leaves room to shift the tail in place.
        string8_t s("abcdef0123456789");
        s.reserve_extra(reserve);
        // The arguments are the extra units, the position and the units given up: 2 + 3 leaves a
        // gap of 5, and 16 + 3 makes 19. The caller has to fill the gap.
        s.resize_extra_at(3, 1, 2);  // replace "bc" at 1 by 5 units
        ASSERT_EQ(s.size(), 19u);
        std::memcpy(s.data() + 1, "VWXYZ", 5);
        EXPECT_EQ(Text(s), "aVWXYZdef0123456789") << reserve;
        EXPECT_EQ(s.data()[19], '\0');
    }
    string8_t s("abc");
    // Position 4 lies past the length of 3. In the next call the position is fine, but 2 + 2 runs
    // past the end.
    EXPECT_THROW(s.resize_extra_at(1, 4, 0), std::out_of_range);
    EXPECT_THROW(s.resize_extra_at(1, 2, 2), std::out_of_range);
    EXPECT_EQ(Text(s), "abc");
}

TEST(BasicString, EraseRemovesAtMostTheRest)
{
    string_t s(u"abcdef");
    s.erase_impl(1, 2);
    EXPECT_EQ(Text(s), u"adef");
    // A count beyond the end is cut to what is left, here two units.
    s.erase_impl(2, 100);
    EXPECT_EQ(Text(s), u"ad");
    // A position equal to the length is valid and removes nothing; one further throws.
    s.erase_impl(2, 1);
    EXPECT_EQ(Text(s), u"ad");
    ExpectThrowWithText<std::out_of_range>([&] { s.erase_impl(3, 1); },
                                           "orx::basic_string_t::erase_impl");
}

TEST(BasicString, CompareDecidesOnTheFirstDifferenceThenOnLength)
{
    struct Case {
        const char* text;
        std::uint32_t pos;
        std::uint32_t count;
        const char* other;
        int expected;
    };
    // The result must be exactly -1, 0 or 1. The count is cut to the rest of the text, and a
    // position equal to the length, as with 5 in "xabcx", compares as empty.
    const Case cases[] = {
        {"ab", 0, string8_t::npos, "abc", -1},
        {"b", 0, string8_t::npos, "abc", 1},
        {"abc", 0, string8_t::npos, "abc", 0},
        {"abc", 0, string8_t::npos, "ab", 1},
        {"", 0, string8_t::npos, "", 0},
        {"", 0, string8_t::npos, "a", -1},
        {"xabcx", 1, 3, "abc", 0},
        {"xabcx", 1, 2, "abc", -1},
        {"xabcx", 5, 3, "", 0},
        {"\xe9", 0, string8_t::npos, "a", 1},  // units compare unsigned
    };
    for (const auto& c : cases) {
        const string8_t s(c.text);
        EXPECT_EQ(s.compare(c.pos, c.count, c.other,
                            static_cast<std::uint32_t>(std::strlen(c.other))),
                  c.expected)
            << '"' << c.text << "\" at " << c.pos << " vs \"" << c.other << '"';
    }
    EXPECT_EQ(string_t(u"\xffff").compare(string_t(u"a")), 1);
    ExpectThrowWithText<std::out_of_range>([] { string8_t("ab").compare(3, 1, "a", 1); },
                                           "orx::basic_string_t::compare");
}

TEST(BasicString, AtChecksTheIndex)
{
    string8_t s("ab");
    EXPECT_EQ(s.at(1), 'b');
    // Index 2 holds the terminating zero and can be read through data(), but at() accepts only
    // indexes below the size.
    ExpectThrowWithText<std::out_of_range>([&] { s.at(2); }, "orx::basic_string_t::at()");
}

TEST(BasicString, ResizeGrowsWithTheUnitOrCuts)
{
    string8_t s("abc");
    // 20 units exceed the inline 15, so this growth also moves the text into a block before
    // filling it with dots.
    s.resize(20, '.');
    EXPECT_EQ(Text(s), "abc.................");
    s.resize(2);
    EXPECT_EQ(Text(s), "ab");
    EXPECT_EQ(s.data()[2], '\0');
}

TEST(BasicString, SwapExchangesTextsAndAllocators)
{
    CountingAllocator a;
    CountingAllocator b;
    {
        string_t small = Units(u"abc", &a);
        string_t large = Units(u"0123456789abcdefghij", &b);
        const char16_t* block = large.data();
        // One side is a block and the other inline: the block changes hands by pointer, while the
        // three inline units have to be copied across. Each allocator goes along with its text, as
        // it must free the block.
        small.swap(large);
        EXPECT_EQ(Text(small), u"0123456789abcdefghij");
        EXPECT_EQ(small.data(), block);
        EXPECT_EQ(small.allocator(), &b);
        EXPECT_EQ(small.capacity(), 20u);
        EXPECT_EQ(Text(large), u"abc");
        EXPECT_EQ(large.allocator(), &a);
        EXPECT_EQ(large.capacity(), 7u);
        large.append(u"defghijklmnop", 13);  // the inline text must be intact to grow from
        EXPECT_EQ(Text(large), u"abcdefghijklmnop");

        string_t x(u"xy");
        string_t y(u"z");
        // Both texts are inline here, so neither string has a block to hand over.
        x.swap(y);
        EXPECT_EQ(Text(x), u"z");
        EXPECT_EQ(Text(y), u"xy");
        // Swapping with itself must not lose the inline text.
        x.swap(x);
        EXPECT_EQ(Text(x), u"z");
        EXPECT_EQ(a.refs(), 1u);
        EXPECT_EQ(b.refs(), 1u);
    }
    ExpectCleanAllocator(a);
    ExpectCleanAllocator(b);
}

TEST(BasicString, AssignmentAcrossAllocatorsTakesTheSourceAllocator)
{
    CountingAllocator a;
    CountingAllocator b;
    {
        const string_t source = Units(u"from allocator A", &a);
        string_t target = Units(u"held with allocator B", &b);
        // The target's block of 21 units could hold the 16 new ones, but it belongs to b. Since
        // the target takes over a, the block goes back to b and the text gets a new one from a.
        target = source;
        EXPECT_EQ(Text(target), u"from allocator A");
        EXPECT_EQ(target.allocator(), &a);
        EXPECT_EQ(a.refs(), 2u);
        EXPECT_EQ(b.refs(), 0u);
        EXPECT_EQ(b.frees(), 1);
        EXPECT_EQ(b.live_blocks(), 0u);
        EXPECT_TRUE(a.owns(target.data()));
    }
    ExpectCleanAllocator(a);
    ExpectCleanAllocator(b);
}

TEST(BasicString, AssignmentWithTheSameAllocatorReusesTheBlock)
{
    CountingAllocator allocator;
    {
        string_t target = Units(u"a text of twenty-one", &allocator);
        const char16_t* block = target.data();
        const string_t shorter = Units(u"shorter text", &allocator);
        // 12 units fit the existing block of 20, so its address stays. The 39 units of the later
        // text do not, and the old block is given up.
        target = shorter;
        EXPECT_EQ(target.data(), block);
        EXPECT_EQ(Text(target), u"shorter text");

        const string_t longer = Units(u"a text far longer than the block it had", &allocator);
        target = longer;
        EXPECT_EQ(Text(target), u"a text far longer than the block it had");
        EXPECT_FALSE(allocator.owns(block));
        const string_t& same = target;
        // Assigning the string to itself must not free or clear the text it is about to read.
        target = same;
        EXPECT_EQ(Text(target), u"a text far longer than the block it had");
    }
    ExpectCleanAllocator(allocator);
}

TEST(BasicString, AssignFromAPartOfItself)
{
    string8_t s("0123456789abcdefghij");
    // Source and destination overlap in one buffer, and the text must still arrive whole.
    s.assign(s.data() + 10, 5);
    EXPECT_EQ(Text(s), "abcde");
}

TEST(BasicString, CopiesHoldTheSourceAllocator)
{
    CountingAllocator allocator;
    {
        const string_t source = Units(u"0123456789", &allocator);
        // The source has an exact block, but the copy goes from 7 to 14, because 14 is more than
        // the 10 units needed.
        const string_t copy(source);
        EXPECT_EQ(Text(copy), u"0123456789");
        EXPECT_EQ(copy.allocator(), &allocator);
        EXPECT_EQ(allocator.refs(), 2u);
        // A copy starts inline and grows by the usual rule.
        EXPECT_EQ(copy.capacity(), 14u);
    }
    ExpectCleanAllocator(allocator);
}

TEST(BasicString, MovesTakeTheBlockOrCopyTheInlineText)
{
    CountingAllocator allocator;
    {
        string_t large = Units(u"0123456789abcdefghij", &allocator);
        const char16_t* block = large.data();
        string_t moved(std::move(large));
        EXPECT_EQ(moved.data(), block);
        EXPECT_EQ(moved.allocator(), &allocator);
        EXPECT_TRUE(large.empty());
        // The reference to the allocator moves along with the block, so the source is left with
        // none and an empty, terminated text.
        EXPECT_EQ(large.allocator(), nullptr);
        EXPECT_EQ(large.data()[0], u'\0');

        string_t small = Units(u"abc", &allocator);
        string_t taken(std::move(small));
        EXPECT_EQ(Text(taken), u"abc");
        taken = std::move(moved);
        EXPECT_EQ(Text(taken), u"0123456789abcdefghij");
        // The one request is for the 20 units of large; the moves pass that block on, and "abc"
        // never leaves inline storage.
        EXPECT_EQ(allocator.allocs(), 1);
    }
    ExpectCleanAllocator(allocator);
}

// Whether the bytes of the string object itself (not its block) hold `units` anywhere.
template <class Unit>
bool ObjectHolds(const orx::basic_string_t<Unit>& text, const std::basic_string<Unit>& units)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(&text);
    const std::size_t length = units.size() * sizeof(Unit);
    // Goes byte by byte, so it does not matter where in the object the buffer starts. For a string
    // with a block, the object holds the pointer and not the text.
    for (std::size_t at = 0; at + length <= sizeof text; ++at)
        if (std::memcmp(bytes + at, units.data(), length) == 0)
            return true;
    return false;
}

// A short text copied out of an inline buffer (a move, or a swap with a string that has a
// block) leaves no copy of itself behind there: a password in a short string must not survive
// in a moved-from temporary. The first unit, which the old code cleared, is left out of what
// is looked for.
TEST(BasicString, AShortTextThatLeavesAnObjectLeavesNoCopyInIt)
{
    {
        // Seven units fill the wide inline buffer completely, so leftovers in any part of it would
        // be found.
        string_t source(u"s3cret!");
        string_t moved(std::move(source));
        EXPECT_EQ(Text(moved), u"s3cret!");
        EXPECT_FALSE(ObjectHolds(source, std::u16string(u"3cret!")));
    }
    {
        string8_t source("short-secret!");
        string8_t moved(std::move(source));
        EXPECT_FALSE(ObjectHolds(source, std::string("hort-secret!")));
    }
    {
        string_t source(u"s3cret!");
        string_t target(u"a text in a block of its own");
        // Move assignment is checked apart from the move constructor: the target starts with a
        // block and ends with a short text copied out of the source.
        target = std::move(source);
        EXPECT_EQ(Text(target), u"s3cret!");
        EXPECT_FALSE(ObjectHolds(source, std::u16string(u"3cret!")));
    }
    // Swaps between an inline text and a block, either way round: the string that now has the
    // block keeps nothing of the inline text.
    for (const bool short_first : {true, false}) {
        string_t short_text(u"s3cret!");
        string_t long_text(u"a text in a block of its own");
        string_t& a = short_first ? short_text : long_text;
        string_t& b = short_first ? long_text : short_text;
        a.swap(b);
        EXPECT_EQ(Text(short_text), u"a text in a block of its own");
        EXPECT_EQ(Text(long_text), u"s3cret!");
        EXPECT_FALSE(ObjectHolds(short_text, std::u16string(u"3cret!"))) << short_first;
    }
}

TEST(BasicString, EqualityComparesLengthAndUnits)
{
    CountingAllocator a;
    {
        // Equality looks at the text alone: one string has an allocator and the other has none.
        EXPECT_EQ(string8_t("abc", &a), string8_t("abc"));
        EXPECT_NE(string8_t("abc"), string8_t("abd"));
        EXPECT_NE(string8_t("ab"), string8_t("abc"));
        // The difference comes after an embedded zero, so a comparison that stopped at the zero
        // would call these equal.
        EXPECT_NE(string8_t("a\0b", 3), string8_t("a\0c", 3));
        EXPECT_LT(string8_t("ab"), string8_t("abc"));
    }
    ExpectCleanAllocator(a);
}

TEST(BasicString, MallocBlocksWithoutAnAllocator)
{
    string_t s(u"0123456789abcdefghij");
    // 20 units double to 40 and the insert adds one, which makes 41. The allocator stays null
    // through both calls.
    s.append(s);
    s.insert(5, u"!", 1);
    EXPECT_EQ(s.size(), 41u);
    EXPECT_EQ(s.allocator(), nullptr);
}

}  // namespace
