// The array template: inline room, growth steps, insertion, assignment, failures and the
// out-of-range check.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "aptl/array.h"
#include "zaf_test/log_capture.h"
#include "zaf_test/test_allocator.h"

namespace {

// An element of a chosen size that records its destruction and can refuse to be copied.
template <std::size_t Size>
struct Element {
    // Null switches recording off. A test points it at a local vector and must reset it before
    // that vector goes away. Each Size has its own pair of statics, so Item64 settings do not
    // touch Item44.
    static std::vector<int>* destroyed;
    static int refuse_copies_after;  // copies left before copying throws; -1 never

    explicit Element(int v) : value(v) {}
    // Throws ZAFErrorException because that is the type the array's Insert, Assign and Reserve
    // turn into a returned code; another type would pass through them.
    Element(const Element& other) : value(other.value)
    {
        if (refuse_copies_after == 0)
            throw ZAFErrorException(ZAF_ERROR_WRITE);
        if (refuse_copies_after > 0)
            --refuse_copies_after;
    }
    // Assignment spends none of the copy budget, so only copy construction can be refused.
    Element& operator=(const Element&) = default;
    ~Element()
    {
        if (destroyed)
            destroyed->push_back(value);
    }

    int value;
    // Fills the element up to Size bytes; Size must exceed sizeof(int), as the array may not have
    // length zero.
    char padding[Size - sizeof(int)] = {};
};
template <std::size_t Size>
std::vector<int>* Element<Size>::destroyed = nullptr;
template <std::size_t Size>
int Element<Size>::refuse_copies_after = -1;

using Item64 = Element<64>;
using Item44 = Element<44>;
// The expected capacities below rest on these sizes: 256 / 64 gives 4 inline elements, 256 / 44
// gives 5.
static_assert(sizeof(Item64) == 64 && sizeof(Item44) == 44);

class ArrayTest : public ::testing::Test {
protected:
    // Runs after the test body's local arrays are destroyed, so a block still live here was leaked
    // by one of them. The copy budget is static and would otherwise carry over into the next test.
    void TearDown() override
    {
        Item64::refuse_copies_after = -1;
        EXPECT_EQ(allocator_.live_blocks(), 0u);
    }

    // Reads through the const begin and end without copying an element, so it neither spends the
    // copy budget nor adds to the destruction record.
    template <class A>
    static std::vector<int> Values(const A& array)
    {
        std::vector<int> values;
        for (const auto& element : array)
            values.push_back(element.value);
        return values;
    }

    zaf_test::TestAllocator allocator_;
};

TEST_F(ArrayTest, SixtyFourByteElementsHoldFourInlineThenGrow)
{
    aptl::array<Item64> array(allocator_.get());
    EXPECT_EQ(array.capacity(), 4u);
    for (int i = 0; i < 4; ++i)
        array.Append(Item64(i));
    EXPECT_TRUE(array.uses_inline_room());
    EXPECT_EQ(allocator_.live_blocks(), 0u);
    // The fifth element finds count equal to capacity, so Insert reserves 5 and the elements move
    // to the heap.
    array.Append(Item64(4));
    EXPECT_FALSE(array.uses_inline_room());
    EXPECT_EQ(array.capacity(), 7u) << "5 + 5 / 2";
    EXPECT_EQ(Values(array), (std::vector<int>{0, 1, 2, 3, 4}));
    // Clear also gives the buffer back, which is why the capacity falls to the inline 4 and not
    // just the count to 0.
    array.Clear();
    EXPECT_EQ(array.capacity(), 4u);
    EXPECT_EQ(array.count(), 0u);
    EXPECT_TRUE(array.uses_inline_room());
}

TEST_F(ArrayTest, FortyFourByteElementsHoldFiveInline)
{
    aptl::array<Item44> array(allocator_.get());
    EXPECT_EQ(array.capacity(), 5u);
    for (int i = 0; i < 6; ++i)
        array.Append(Item44(i));
    // The sixth append reserves 6, which grows to 6 + 6 / 2 = 9.
    EXPECT_EQ(array.capacity(), 9u);
    array.Clear();
    EXPECT_EQ(array.capacity(), 5u);
}

TEST_F(ArrayTest, ReserveGrowsByHalfThenByATenth)
{
    // Below 512 half is added, from 512 on a tenth, in integer division: 511 + 255 = 766, but 512
    // + 51 = 563.
    const std::pair<std::uint32_t, std::uint32_t> steps[] = {{10, 15}, {511, 766}, {512, 563}, {1000, 1100}};
    for (const auto& [wanted, capacity] : steps) {
        // A fresh array for each step, since Reserve does nothing when there is room: after 766,
        // asking for 512 would change nothing.
        aptl::array<Item64> array(allocator_.get());
        EXPECT_EQ(array.Reserve(wanted), ZAF_OK) << wanted;
        EXPECT_EQ(array.capacity(), capacity) << wanted;
    }
    aptl::array<Item64> array(allocator_.get());
    EXPECT_EQ(array.Reserve(10), ZAF_OK);
    EXPECT_EQ(array.Reserve(12), ZAF_OK) << "room enough";
    EXPECT_EQ(array.capacity(), 15u);
}

TEST_F(ArrayTest, ReservePastTheCeilingIsRefused)
{
    struct Big {
        char bytes[1 << 20];
    };
    aptl::array<Big> array(allocator_.get());
    // (2^32 - 1) / 2^20 rounds down to 4095.
    EXPECT_EQ(aptl::array<Big>::element_ceiling(), 4095u);
    // 4000 alone is under the ceiling; it is the grown figure, 4400, that is compared, and before
    // anything is allocated.
    EXPECT_EQ(array.Reserve(4000), ZAF_ERROR_INVALID_ARGUMENT) << "4000 + 400 elements do not fit";
    EXPECT_EQ(allocator_.allocations(), 0u);
}

TEST_F(ArrayTest, InsertPlacesTheElementAndClampsThePosition)
{
    aptl::array<Item64> array(allocator_.get());
    struct Step {
        std::uint32_t position;
        int value;
    };
    // The contents go 1; 1 2; 3 1 2; 3 4 1 2; then 5 and 6 land at the end. Positions 100 and 7
    // lie beyond the count and are clamped to it.
    const Step steps[] = {{0, 1}, {100, 2}, {0, 3}, {1, 4}, {4, 5}, {7, 6}};
    for (const Step& step : steps)
        EXPECT_EQ(array.Insert(step.position, Item64(step.value)), ZAF_OK);
    EXPECT_EQ(Values(array), (std::vector<int>{3, 4, 1, 2, 5, 6}));
    // Six elements sit in room for seven, so the shift overwrites slot 5 with the value 5 before
    // position 0 is written. The copy Insert takes first is what preserves the 6.
    EXPECT_EQ(array.Insert(0, array[5]), ZAF_OK) << "an element of the array itself, buffer moving";
    EXPECT_EQ(Values(array), (std::vector<int>{6, 3, 4, 1, 2, 5, 6}));
}

TEST_F(ArrayTest, OutOfRangeAccessIsLoggedAndReadsNothing)
{
    zaf_test::LogCapture capture;
    aptl::array<Item64> array(allocator_.get());
    array.Append(Item64(1));
    const auto& constant = array;
    // Index 1 equals the count and is the first one outside; -1 checks the lower bound. The flag
    // selects the const overload.
    const std::pair<std::int64_t, bool> accesses[] = {{1, false}, {-1, false}, {5, true}, {1, true}};
    for (const auto& [index, through_const] : accesses) {
        try {
            const int value = through_const ? constant[index].value : array[index].value;
            ADD_FAILURE() << "read " << value << " at " << index;
        } catch (const ZAFErrorException& error) {
            EXPECT_EQ(error.code(), ZAF_ERROR_INVALID_ARGUMENT);
        }
    }
    // A refused access leaves the array usable.
    EXPECT_EQ(array[0].value, 1);
    const auto records = capture.records();
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[0].level, ZAF_LOG_ERROR);
    EXPECT_EQ(records[0].text,
              "ZAF_FALSE_CONDITION_INDICATION at lib/aptl/array:860, condition: nindex < ncount && nindex >= 0");
    // The first two accesses use the plain overload and the last two the const one, so record 2 is
    // the first to carry 867. Both numbers are literals passed in array.h and do not follow its
    // real line positions.
    EXPECT_EQ(records[2].text,
              "ZAF_FALSE_CONDITION_INDICATION at lib/aptl/array:867, condition: nindex < ncount && nindex >= 0");
}

TEST_F(ArrayTest, BufferThatCannotBeAllocated)
{
    aptl::array<Item64> array(allocator_.get());
    // Fills the inline room, so that the next insertion has to allocate.
    for (int i = 0; i < 4; ++i)
        array.Append(Item64(i));
    allocator_.FailAfter(0);
    zaf_test::LogCapture capture;
    // The same failure surfaces in three ways: Reserve throws, Insert returns the code that
    // CheckedReserve caught, and Append throws again after storing it in last_error.
    EXPECT_THROW(array.Reserve(10), ZAFErrorException);
    EXPECT_EQ(array.Insert(0, Item64(9)), ZAF_ERROR_NO_MEMORY);
    try {
        array.Append(Item64(9));
        ADD_FAILURE() << "no exception";
    } catch (const ZAFErrorException& error) {
        EXPECT_EQ(error.code(), ZAF_ERROR_NO_MEMORY);
    }
    EXPECT_EQ(array.last_error(), ZAF_ERROR_NO_MEMORY);
    EXPECT_EQ(Values(array), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_TRUE(capture.records().empty()) << "no memory is returned without a log line";
}

TEST_F(ArrayTest, ElementThatCannotBeCopiedWhileGrowing)
{
    aptl::array<Item64> array(allocator_.get());
    for (int i = 0; i < 4; ++i)
        array.Append(Item64(i));
    zaf_test::LogCapture capture;
    Item64::refuse_copies_after = 3;  // the insert's own copy, then two of the four moved ones
    // Reserve destroys the two finished copies, frees the new buffer and returns the element's
    // code, which Insert logs because it is not the no-memory one.
    EXPECT_EQ(array.Insert(4, Item64(4)), ZAF_ERROR_WRITE);
    EXPECT_TRUE(capture.Contains("ZAF_ERROR_INDICATION at lib/aptl/array:389"));
    EXPECT_EQ(Values(array), (std::vector<int>{0, 1, 2, 3}));
    // Reserve swaps in the new buffer and capacity only after every element is copied, so a
    // failure leaves the old state whole.
    EXPECT_EQ(array.capacity(), 4u);
    EXPECT_EQ(allocator_.live_blocks(), 0u) << "the new buffer is freed";
}

TEST_F(ArrayTest, AssignmentCopiesAndTrims)
{
    aptl::array<Item64> source(allocator_.get());
    for (int i = 0; i < 6; ++i)
        source.Append(Item64(i));
    aptl::array<Item64> target(allocator_.get());
    target.Append(Item64(7));
    // Room for 6 grows to 9; the one existing element is assigned over and the other five are
    // copy-constructed.
    EXPECT_EQ(target.Assign(source), ZAF_OK);
    EXPECT_EQ(Values(target), Values(source));

    aptl::array<Item64> shorter(allocator_.get());
    shorter.Append(Item64(9));
    std::vector<int> destroyed;
    // Set only now, so the temporaries destroyed by the appends above are not recorded.
    Item64::destroyed = &destroyed;
    // Element 0 is assigned over and not destroyed, so 0 is missing from the record.
    EXPECT_EQ(target.Assign(shorter), ZAF_OK);
    Item64::destroyed = nullptr;
    EXPECT_EQ(Values(target), (std::vector<int>{9}));
    EXPECT_EQ(destroyed, (std::vector<int>{5, 4, 3, 2, 1})) << "surplus destroyed from the end";
    EXPECT_EQ(target.Assign(target), ZAF_OK);
    EXPECT_EQ(Values(target), (std::vector<int>{9}));

    // Declared before the arrays that use it, so it outlives them.
    zaf_test::TestAllocator other;
    aptl::array<Item64> foreign(other.get());
    foreign.Append(Item64(1));
    const aptl::array<Item64> copy(foreign);
    EXPECT_EQ(copy.allocator(), other.get());
    EXPECT_EQ(Values(copy), (std::vector<int>{1}));
}

TEST_F(ArrayTest, AssignmentThatFailsReportsItsCode)
{
    aptl::array<Item64> source(allocator_.get());
    for (int i = 0; i < 6; ++i)
        source.Append(Item64(i));
    aptl::array<Item64> target(allocator_.get());
    allocator_.FailAfter(0);
    EXPECT_EQ(target.Assign(source), ZAF_ERROR_NO_MEMORY);
    EXPECT_THROW(aptl::array<Item64> copy(source), ZAFErrorException);
    allocator_.FailNone();

    zaf_test::LogCapture capture;
    aptl::array<Item64> small(allocator_.get());
    small.Append(Item64(1));
    Item64::refuse_copies_after = 0;
    // The target is empty and one element fits inline, so nothing grows and the refusal comes from
    // constructing the new element; that path returns the code without logging.
    EXPECT_EQ(target.Assign(small), ZAF_ERROR_WRITE);
    Item64::refuse_copies_after = -1;
    // Gives the target an element to move; an empty one would have nothing to copy while growing.
    target.Append(Item64(1));
    Item64::refuse_copies_after = 0;
    EXPECT_EQ(target.Assign(source), ZAF_ERROR_WRITE) << "growing copies the element";
    EXPECT_TRUE(capture.Contains("ZAF_ERROR_INDICATION at lib/aptl/array:225"));
}

// A copy reserves the source's count once; an element that cannot be copied leaves it empty.
TEST_F(ArrayTest, CopyConstructionReservesOnceAndUndoesAFailedCopy)
{
    struct Case {
        int count;
        std::uint32_t capacity;
        std::size_t blocks;
    };
    // Count, capacity of the copy, blocks the copy allocates. Up to 4 elements stay inline; 600
    // needs a single block of 660, not one for each growth step.
    const Case cases[] = {{0, 4, 0}, {4, 4, 0}, {5, 7, 1}, {10, 15, 1}, {600, 660, 1}};
    for (const Case& c : cases) {
        aptl::array<Item64> source(allocator_.get());
        source.Reserve(static_cast<std::uint32_t>(c.count));
        for (int i = 0; i < c.count; ++i)
            source.Append(Item64(i));
        // Taken after the source is filled, so only the copy's own allocations are counted.
        const std::size_t before = allocator_.allocations();
        const aptl::array<Item64> copy(source);
        EXPECT_EQ(allocator_.allocations() - before, c.blocks) << c.count;
        EXPECT_EQ(copy.capacity(), c.capacity) << c.count;
        EXPECT_EQ(Values(copy), Values(source)) << c.count;
    }

    aptl::array<Item64> five(allocator_.get());
    for (int i = 0; i < 5; ++i)
        five.Append(Item64(i));
    std::vector<int> destroyed;
    Item64::destroyed = &destroyed;
    // Copies 0 and 1 succeed and the third throws. No destructor runs for an object whose
    // constructor threw, so the constructor itself must destroy the two copies and free its
    // buffer; a buffer left behind would fail TearDown.
    Item64::refuse_copies_after = 2;  // the third element
    try {
        const aptl::array<Item64> copy(five);
        ADD_FAILURE() << "no exception";
    } catch (const ZAFErrorException& error) {
        EXPECT_EQ(error.code(), ZAF_ERROR_WRITE);
    }
    Item64::refuse_copies_after = -1;
    Item64::destroyed = nullptr;
    EXPECT_EQ(destroyed, (std::vector<int>{1, 0})) << "the copies made, last first";
    EXPECT_EQ(Values(five), (std::vector<int>{0, 1, 2, 3, 4})) << "the source is untouched";

    allocator_.FailAfter(0);
    try {
        const aptl::array<Item64> copy(five);
        ADD_FAILURE() << "no exception";
    } catch (const ZAFErrorException& error) {
        // The constructor takes the code from CheckedReserve and throws it again.
        EXPECT_EQ(error.code(), ZAF_ERROR_NO_MEMORY);
    }
    allocator_.FailNone();
}

TEST_F(ArrayTest, ClearDestroysFromTheLast)
{
    // Declared outside the block so that it outlives the array recording into it.
    std::vector<int> destroyed;
    {
        aptl::array<Item64> array(allocator_.get());
        for (int i = 0; i < 6; ++i)
            array.Append(Item64(i));
        // Recording starts after the appends, whose temporaries and moves to a larger buffer
        // destroy elements too.
        Item64::destroyed = &destroyed;
        array.Clear();
        EXPECT_EQ(destroyed, (std::vector<int>{5, 4, 3, 2, 1, 0}));
        Item64::destroyed = nullptr;
    }
}

}  // namespace
