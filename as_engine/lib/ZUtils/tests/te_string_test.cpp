// The growable string: capacity steps, assignment, appending and failures.
#include <gtest/gtest.h>

#include <limits>

#include "ZUtils/te_string.h"
#include "ZUtils/zaf_error.h"
#include "zaf_test/test_allocator.h"

namespace {

class TEStringTest : public ::testing::Test {
protected:
    // The strings are locals of each test body and are gone before this runs, so a block still
    // live here was leaked by a string.
    void TearDown() override { EXPECT_EQ(allocator_.live_blocks(), 0u); }

    zaf_test::TestAllocator allocator_;
};

TEST_F(TEStringTest, ReserveDoublesFrom16AndHalves)
{
    TEString<char> text(allocator_.get());
    struct Step {
        std::int32_t reserve;
        std::int32_t capacity;
    };
    // The steps run on one string, so each expected capacity also depends on the one before. A
    // request equal to the capacity still grows it (16 turns 16 into 32), and 63 leaves 128 alone
    // while 61 halves it to 64. Zero and negative requests give the buffer up, hence the null
    // data() after the loop.
    const Step steps[] = {{17, 32}, {5, 16}, {5, 16}, {16, 32}, {100, 128}, {63, 128},
                          {61, 64}, {29, 32}, {1, 16}, {0, 0}, {5, 16}, {-1, 0}};
    for (const Step& step : steps) {
        EXPECT_TRUE(text.Reserve(step.reserve)) << step.reserve;
        EXPECT_EQ(text.capacity(), step.capacity) << step.reserve;
        EXPECT_EQ(text.Size(), step.capacity) << "a growable string's size is its capacity";
    }
    EXPECT_EQ(text.data(), nullptr);
}

TEST_F(TEStringTest, ReserveThatCannotBeMetLeavesTheString)
{
    TEString<char> text(allocator_.get(), "abc");
    // Doubling from 16 would have to reach 2^31, one more than a std::int32_t holds, so this is
    // refused while the allocator still works. The request for 100 below fails in the allocator
    // instead.
    EXPECT_FALSE(text.Reserve(std::numeric_limits<std::int32_t>::max()));
    allocator_.FailAfter(0);
    EXPECT_FALSE(text.Reserve(100));
    EXPECT_EQ(text.capacity(), 16);
    EXPECT_STREQ(text.c_str(), "abc");
}

TEST_F(TEStringTest, AssignAndAppend)
{
    TEString<char> text(allocator_.get());
    EXPECT_EQ(text.length(), 0);
    EXPECT_STREQ(text.c_str(), "");
    EXPECT_EQ(text.Assign("hello world", 5), ZAF_OK);
    EXPECT_STREQ(text.c_str(), "hello");
    // A length of -1 means up to the terminator: 7 characters after "hello" make 12.
    EXPECT_EQ(text.Append(", there", -1), ZAF_OK);
    EXPECT_STREQ(text.c_str(), "hello, there");
    EXPECT_EQ(text.length(), 12);
    // The source lies in the string's own buffer, and 12 + 5 = 17 characters outgrow a capacity of
    // 16, so the text must survive the move of the buffer it is read from.
    EXPECT_EQ(text.Append(text.c_str(), 5), ZAF_OK) << "its own text";
    EXPECT_STREQ(text.c_str(), "hello, therehello");
    // Offset 7 is the first "t" of "hello, therehello"; source and destination overlap in one
    // buffer.
    EXPECT_EQ(text.Assign(text.c_str() + 7, 5), ZAF_OK) << "a part of itself";
    EXPECT_STREQ(text.c_str(), "there");
    EXPECT_EQ(text.Assign(nullptr), ZAF_OK);
    EXPECT_EQ(text.length(), 0);
    EXPECT_STREQ(text.c_str(), "");
}

TEST_F(TEStringTest, GrowthFailureReturnsNoMemoryAndKeepsTheText)
{
    TEString<char> text(allocator_.get(), "abc");
    allocator_.FailAfter(0);
    // Forty characters need a capacity of 64, so the short string has to allocate and cannot
    // succeed by using room it already has.
    EXPECT_EQ(text.Append(std::string(40, 'x').c_str(), 40), ZAF_ERROR_NO_MEMORY);
    EXPECT_EQ(text.Assign(std::string(40, 'y').c_str(), -1), ZAF_ERROR_NO_MEMORY);
    EXPECT_STREQ(text.c_str(), "abc");
    EXPECT_EQ(text.length(), 3);
}

TEST_F(TEStringTest, ConstructionAndCopyThrowOnFailure)
{
    // Constructors and operator= have no code to return, so the failure that Append reports as a
    // value arrives here as an exception carrying the same code.
    allocator_.FailAfter(0);
    try {
        TEString<char> text(allocator_.get(), "abc");
        FAIL() << "no exception";
    } catch (const ZAFErrorException& error) {
        EXPECT_EQ(error.code(), ZAF_ERROR_NO_MEMORY);
    }
    allocator_.FailNone();
    TEString<char> source(allocator_.get(), "abc");
    allocator_.FailAfter(0);
    EXPECT_THROW(TEString<char> copy(source), ZAFErrorException);
    // Allocation still fails at this point, so an empty string must be constructible without a
    // buffer; only the assignment needs one.
    TEString<char> target(allocator_.get());
    EXPECT_THROW(target = source, ZAFErrorException);
}

TEST_F(TEStringTest, CopySharesTheAllocatorAndOwnsItsText)
{
    // Declared before the strings that use it, so it outlives them and can take their blocks back.
    zaf_test::TestAllocator other;
    TEString<char> source(other.get(), "abc");
    TEString<char> copy(source);
    EXPECT_EQ(copy.allocator(), other.get());
    EXPECT_STREQ(copy.c_str(), "abc");
    EXPECT_NE(copy.data(), source.data());

    TEString<char> target(allocator_.get(), "old");
    target = source;
    // Assignment copies the text but keeps the target's allocator, unlike the copy constructor,
    // which takes over the source's.
    EXPECT_EQ(target.allocator(), allocator_.get());
    EXPECT_STREQ(target.c_str(), "abc");

    TEString<char> empty(other.get());
    TEString<char> empty_copy(empty);
    EXPECT_EQ(empty_copy.data(), nullptr);
}

TEST_F(TEStringTest, ShrinkingKeepsWhatFits)
{
    TEString<char> text(allocator_.get(), std::string(40, 'z').c_str());
    ASSERT_EQ(text.capacity(), 64);
    EXPECT_TRUE(text.Reserve(3));
    EXPECT_EQ(text.capacity(), 16);
    // A capacity of 16 leaves 15 characters and the terminator, so the text is cut from 40 to 15.
    EXPECT_EQ(text.length(), 15);
    EXPECT_EQ(std::string(text.c_str()), std::string(15, 'z'));
}

}  // namespace
