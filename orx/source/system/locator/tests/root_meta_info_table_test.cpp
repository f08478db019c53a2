/*
 * Checks a table that maps ids to descriptor pointers: adding, replacing, registering under the
 * descriptor's own id, looking up, and the result of calls that can't work. The fixture runs Init
 * before each test, and Get checks the result of a lookup while handing back its output pointer,
 * so one line can test both. Descriptors are compared by address.
 */
#include "root_meta_info_table.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "orx/embedded_object.h"
#include "orx/meta_info.h"
#include "orx_test/pthread_failures.h"

namespace {

orx::MetaInfo Descriptor(std::uint32_t id)
{
    orx::MetaInfo descriptor{};
    descriptor.serialization_id = id;
    descriptor.type_name = "test";
    return descriptor;
}

class RootMetaInfoTableTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(table.Init(), orx::sOk); }

    const orx::MetaInfo* Get(std::uint32_t id, orx::result_t expected = orx::sOk)
    {
        // Starts at a descriptor that is never put in the table, so a failed lookup that wrote to
        // its output would show.
        const orx::MetaInfo* out = &untouched;
        EXPECT_EQ(table.GetMetaInfo(id, &out), expected);
        return out;
    }

    orx::EmbeddedObject<orx::RootMetaInfoTable> table;
    const orx::MetaInfo first = Descriptor(5);
    const orx::MetaInfo second = Descriptor(6);
    const orx::MetaInfo untouched = Descriptor(0);
};

TEST_F(RootMetaInfoTableTest, AddingAnIdThatIsPresentReplacesItsDescriptor)
{
    EXPECT_EQ(table.AddMetaInfo(5, &first), orx::sOk);
    EXPECT_EQ(table.AddMetaInfo(5, &second), orx::sOk);
    EXPECT_EQ(Get(5), &second);
}

TEST_F(RootMetaInfoTableTest, RegisterUsesTheDescriptorsOwnIdAndUnknownIdsMiss)
{
    EXPECT_EQ(table.RegisterMetaInfo(&second), orx::sOk);
    EXPECT_EQ(Get(6), &second);
    EXPECT_EQ(Get(7, orx::eNotFound), &untouched);
    EXPECT_EQ(table.RegisterMetaInfo(nullptr), orx::eInvalidArg);
    EXPECT_EQ(table.GetMetaInfo(6, nullptr), orx::eInvalidArg);
}

TEST_F(RootMetaInfoTableTest, LockFailuresBecomeResults)
{
    const orx::result_t lock_failure = orx::LockErrnoToResult(EDEADLK);
    // The injected error hits a single lock call: the RegisterMetaInfo further down takes its lock
    // normally and succeeds.
    orx_test::FailPthreadCall(orx_test::PthreadCall::RwlockWrlock, EDEADLK);
    EXPECT_EQ(table.AddMetaInfo(5, &first), lock_failure);
    orx_test::FailPthreadCall(orx_test::PthreadCall::RwlockRdlock, EDEADLK);
    EXPECT_EQ(Get(5, lock_failure), &untouched);
    EXPECT_EQ(table.RegisterMetaInfo(&first), orx::sOk);
    EXPECT_EQ(Get(5), &first);
}

TEST(RootMetaInfoTableInitTest, NothingWorksBeforeInit)
{
    orx::EmbeddedObject<orx::RootMetaInfoTable> table;
    const orx::MetaInfo descriptor = Descriptor(5);
    const orx::MetaInfo* out = nullptr;
    EXPECT_EQ(table.AddMetaInfo(5, &descriptor), orx::eInvalidState);
    EXPECT_EQ(table.GetMetaInfo(5, &out), orx::eInvalidState);
}

}  // namespace
