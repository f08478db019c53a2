/*
 * Checks that objptr_t keeps the count of its object in step while it is copied, moved, assigned,
 * reset, swapped or used as an out parameter. The counted objects live on the stack, so a test can
 * still read the count after the last holder has let go.
 */
#include "orx/objptr.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "orx_test/counted_object.h"

namespace {

using ::testing::ElementsAre;
using orx_test::CountedObject;
using Ptr = orx::objptr_t<orx::IObject>;

TEST(ObjPtr, HoldsOneReferencePerHolder)
{
    CountedObject object;
    {
        Ptr a(&object);
        EXPECT_EQ(object.refs(), 1u);
        Ptr b(a);
        EXPECT_EQ(object.refs(), 2u);
        // A move passes the reference on: the count stays at 2 and the source is empty.
        Ptr c(std::move(b));
        EXPECT_EQ(object.refs(), 2u);
        EXPECT_FALSE(b);
        EXPECT_EQ(c.get(), &object);
        c.reset();
        EXPECT_EQ(object.refs(), 1u);
        EXPECT_FALSE(c);
    }
    EXPECT_EQ(object.refs(), 0u);
}

TEST(ObjPtr, AssignmentTakesTheNewReferenceBeforeDroppingTheOld)
{
    std::vector<int> log;
    CountedObject first(1, &log);
    CountedObject second(2, &log);
    Ptr p(&first);
    p = &second;
    EXPECT_EQ(first.refs(), 0u);
    EXPECT_EQ(second.refs(), 1u);
    EXPECT_THAT(log, ElementsAre(1));

    // Assigning the object already held must not let its count touch 0 on the way.
    p = p.get();
    EXPECT_EQ(second.refs(), 1u);
    EXPECT_FALSE(second.reached_zero());
    const Ptr same(&second);
    p = same;
    EXPECT_EQ(second.refs(), 2u);
    // Each Release logs the object's number: 1 when second replaced first, then 2 for each of the
    // two assignments of the same object.
    EXPECT_THAT(log, ElementsAre(1, 2, 2));
    p = nullptr;
    EXPECT_EQ(second.refs(), 1u);
}

TEST(ObjPtr, RefGivesTheAddressForAnOutParameter)
{
    CountedObject object;
    CountedObject other;
    Ptr p;
    ASSERT_EQ(object.QueryInterface(orx::IObject::interface_id,
                                    reinterpret_cast<void**>(p.Ref())),
              orx::sOk);
    EXPECT_EQ(p.get(), &object);
    // QueryInterface has already added the reference, so the holder adopts it; adding another
    // would give 2.
    EXPECT_EQ(object.refs(), 1u);

    // A holder that still holds an object lets it go before handing out its address.
    ASSERT_EQ(other.QueryInterface(orx::IObject::interface_id,
                                   reinterpret_cast<void**>(p.Ref())),
              orx::sOk);
    EXPECT_EQ(object.refs(), 0u);
    EXPECT_EQ(p.get(), &other);
}

TEST(ObjPtr, ComparesByPointer)
{
    CountedObject object;
    Ptr a(&object);
    Ptr b(&object);
    Ptr empty;
    EXPECT_TRUE(a == b);
    EXPECT_TRUE(a != empty);
    EXPECT_TRUE(empty == nullptr);
    // Swapping exchanges only the pointers, so the holder named empty now has the object.
    a.swap(empty);
    EXPECT_TRUE(a == nullptr);
    EXPECT_EQ(empty.get(), &object);
}

}  // namespace
