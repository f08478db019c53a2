/*
 * Tests a factory table whose entries are either ready factories or creators that run when their
 * id is first asked for. A derived table adds three creators during Initialize, and their static
 * counters and switchable result let the tests see how often a creator ran and what the table
 * kept. Other tests use the plain table for registration, for a failing lock and for a missing
 * tracer.
 */
#include "factory_table.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "orx/objptr.h"
#include "orx_test/capturing_tracer.h"
#include "orx_test/counted_object.h"
#include "orx_test/counting_allocator.h"
#include "orx_test/create_by_factory.h"
#include "orx_test/pthread_failures.h"
#include "orx_test/scriptable_locator.h"

namespace {

// One id for each way a creator can behave: it makes a factory, it returns a result the test
// chooses, or it succeeds without writing an output.
constexpr std::uint32_t kMadeId = 10;
constexpr std::uint32_t kFailingId = 20;
constexpr std::uint32_t kEmptyId = 30;

// What the creators of the table below do; reset by the fixture.
struct Creators {
    // Static, because the creators are static functions with no object of their own to keep state
    // in.
    static inline orx_test::CountedObject made{1};
    static inline int made_calls = 0;
    static inline int failing_calls = 0;
    static inline orx::result_t failing_result = orx::eOutOfMemory;

    static orx::result_t Make(orx::IServiceLocator* locator, orx::IObject** out)
    {
        ++made_calls;
        EXPECT_NE(locator, nullptr);
        made.AddRef();
        *out = &made;
        return orx::sOk;
    }
    // Counts the call whatever the result, and hands out a factory with its reference just when
    // the chosen result is a success, so one test can switch it from failing to working.
    static orx::result_t Fail(orx::IServiceLocator*, orx::IObject** out)
    {
        ++failing_calls;
        if (orx::Succeeded(failing_result)) {
            made.AddRef();
            *out = &made;
        }
        return failing_result;
    }
    static orx::result_t MakeNothing(orx::IServiceLocator*, orx::IObject**) { return orx::sOk; }
};

// A table that fills itself with creators, as derived tables do.
class CreatorTable : public orx::FactoryTable {
protected:
    explicit CreatorTable(orx::IServiceLocator* locator) : FactoryTable(locator) {}
    ~CreatorTable() = default;

public:
    // The base is initialized before creators are added, and each step runs only after the one
    // before it succeeded, so the first failure is what the caller gets.
    orx::result_t Initialize()
    {
        orx::result_t result = FactoryTable::Initialize();
        if (orx::Succeeded(result))
            result = AddCreator(kMadeId, &Creators::Make);
        if (orx::Succeeded(result))
            result = AddCreator(kFailingId, &Creators::Fail);
        if (orx::Succeeded(result))
            result = AddCreator(kEmptyId, &Creators::MakeNothing);
        return result;
    }
};

class FactoryTableTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The creators' state outlives a test, so it starts afresh here. The reference count of
        // made is not reset, so each test has to give back the references it causes.
        Creators::made_calls = 0;
        Creators::failing_calls = 0;
        Creators::failing_result = orx::eOutOfMemory;
        locator.Provide(orx::IAllocator::service_id, &allocator);
        locator.Provide(orx::ITracer::service_id, &tracer);
    }

    template <class T>
    orx::objptr_t<orx::IFactoryTable> Make()
    {
        return orx_test::CreateByFactory<T, orx::IFactoryTable>(&locator);
    }

    orx_test::CountingAllocator allocator;
    orx_test::CapturingTracer tracer;
    orx_test::ScriptableLocator locator;
    orx_test::CountedObject factory{7};
};

// Both requests give the same object from a single creator call. The loop's own references end
// with each pass, so the count of 0 after the reset shows that the table let go of the one it
// kept.
TEST_F(FactoryTableTest, CreatorRunsOnceAndItsFactoryIsKept)
{
    auto table = Make<CreatorTable>();
    ASSERT_TRUE(table);
    for (int i = 0; i < 2; ++i) {
        orx::objptr_t<orx::IObject> out;
        EXPECT_EQ(table->GetFactory(kMadeId, out.Ref()), orx::sOk);
        EXPECT_EQ(out.get(), &Creators::made);
    }
    EXPECT_EQ(Creators::made_calls, 1);
    table.reset();
    EXPECT_EQ(Creators::made.refs(), 0u);
}

// A failure is not remembered: the first request reports the creator's error and leaves the output
// alone, the second runs the creator again and succeeds, which makes two calls.
TEST_F(FactoryTableTest, FailingCreatorIsTriedAgainOnTheNextRequest)
{
    auto table = Make<CreatorTable>();
    ASSERT_TRUE(table);
    orx::IObject* out = &factory;
    EXPECT_EQ(table->GetFactory(kFailingId, &out), orx::eOutOfMemory);
    EXPECT_EQ(out, &factory);
    Creators::failing_result = orx::sOk;
    EXPECT_EQ(table->GetFactory(kFailingId, &out), orx::sOk);
    EXPECT_EQ(out, &Creators::made);
    // The output is a raw pointer, so the reference from GetFactory is released by hand.
    out->Release();
    EXPECT_EQ(Creators::failing_calls, 2);
}

TEST_F(FactoryTableTest, CreatorThatMakesNothingSucceedsWithoutAFactory)
{
    auto table = Make<CreatorTable>();
    ASSERT_TRUE(table);
    // Starts at a known address: the request succeeds yet leaves it as it was, so success alone
    // does not tell a caller that a factory was written.
    orx::IObject* out = &factory;
    EXPECT_EQ(table->GetFactory(kEmptyId, &out), orx::sOk);
    EXPECT_EQ(out, &factory);
}

TEST_F(FactoryTableTest, RegisteredEntries)
{
    auto table = Make<orx::FactoryTable>();
    ASSERT_TRUE(table);
    EXPECT_EQ(table->RegisterFactory(5, &factory), orx::sOk);
    EXPECT_EQ(table->RegisterFactory(5, &Creators::made), orx::eFound);
    // A null factory is accepted and its id is listed, but asking for it gives eInvalidState,
    // unlike the unknown id 9, which gives eNotFound.
    EXPECT_EQ(table->RegisterFactory(2, nullptr), orx::sOk);

    orx::IObject* out = nullptr;
    EXPECT_EQ(table->GetFactory(2, &out), orx::eInvalidState);
    EXPECT_EQ(table->GetFactory(9, &out), orx::eNotFound);
    EXPECT_EQ(out, nullptr);

    orx::vector_t<std::uint32_t> ids;
    EXPECT_EQ(table->GetFactoryIds(&ids), orx::sOk);
    // Registered as 5 then 2, listed as 2 then 5: the ids come in ascending order.
    EXPECT_EQ(std::vector<std::uint32_t>(ids.begin(), ids.end()),
              (std::vector<std::uint32_t>{2, 5}));

    EXPECT_EQ(table->UnregisterFactory(5), orx::sOk);
    EXPECT_EQ(factory.refs(), 0u);
    EXPECT_EQ(table->UnregisterFactory(5), orx::eNotFound);
}

TEST_F(FactoryTableTest, LockFailureIsAResult)
{
    auto table = Make<orx::FactoryTable>();
    ASSERT_TRUE(table);
    orx_test::FailPthreadCall(orx_test::PthreadCall::RwlockWrlock, EDEADLK);
    EXPECT_EQ(table->RegisterFactory(5, &factory), orx::LockErrnoToResult(EDEADLK));
    // A registration that could not take the lock must not keep a reference to the factory.
    EXPECT_EQ(factory.refs(), 0u);
}

TEST_F(FactoryTableTest, MissingTracerFailsTheCreation)
{
    locator.Forget(orx::ITracer::service_id);
    EXPECT_FALSE(Make<orx::FactoryTable>());
    // The creation fails, and whatever memory it took from the allocator has to be back.
    EXPECT_EQ(allocator.live_blocks(), 0u);
}

}  // namespace
