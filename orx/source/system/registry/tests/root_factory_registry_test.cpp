/*
 * Tests the root registry of class factories, embedded in the fixture and given its lock by Init
 * before each test. Factory doubles count references, which shows that a refused call keeps none
 * and that a removal drops the registry's own. Two further means reach the locking: a factory that
 * calls back into the registry on its last release, and pthread calls made to fail on demand.
 */
#include "root_factory_registry.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>

#include "orx/embedded_object.h"
#include "orx/objptr.h"
#include "orx_test/factory_double.h"
#include "orx_test/pthread_failures.h"

namespace {

using orx_test::FactoryDouble;

constexpr orx::clsid_t kTimerClass = 0x002849BC;

class RootFactoryRegistryTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(registry.Init(nullptr), orx::sOk); }

    // The reference from the lookup is dropped on return, so the result serves for comparing
    // addresses and stays alive through the registry or the test. It is null after a miss.
    orx::IObjectFactory* Get(orx::clsid_t class_id, orx::result_t expected = orx::sOk)
    {
        orx::objptr_t<orx::IObjectFactory> factory;
        EXPECT_EQ(registry.GetFactory(class_id, factory.Ref()), expected);
        return factory.get();
    }

    // Declared before the registry, which releases them when it goes.
    FactoryDouble first;
    FactoryDouble second;
    orx::EmbeddedObject<orx::RootFactoryRegistry> registry;
};

TEST_F(RootFactoryRegistryTest, DuplicateKeepsTheFirstFactory)
{
    EXPECT_EQ(registry.RegisterFactory(kTimerClass, &first), orx::sOk);
    EXPECT_EQ(registry.RegisterFactory(kTimerClass, &second), orx::eAlreadyExists);
    EXPECT_EQ(Get(kTimerClass), &first);
    // The one reference left is the registry's, as Get has already given its own back; the refused
    // second factory was not retained.
    EXPECT_EQ(first.refs(), 1u);
    EXPECT_EQ(second.refs(), 0u);
}

TEST_F(RootFactoryRegistryTest, FailedChecksGiveUnknownException)
{
    orx::IObjectFactory* out = &first;
    struct Case {
        const char* what;
        orx::result_t result;
    };
    // The calls run here, in order, while the array is filled; the loop below merely compares the
    // stored results. Every one fails its check, so nothing is registered and out keeps its
    // address.
    const Case cases[] = {
        {"register id 0", registry.RegisterFactory(0, &first)},
        {"register null", registry.RegisterFactory(kTimerClass, nullptr)},
        {"unregister id 0", registry.UnregisterFactory(0)},
        {"get null out", registry.GetFactory(kTimerClass, nullptr)},
        {"get id 0", registry.GetFactory(0, &out)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.result, orx::eUnknownException) << c.what;
    EXPECT_EQ(out, &first);
    EXPECT_EQ(first.refs(), 0u);
}

TEST_F(RootFactoryRegistryTest, UnregisterRemovesAndReleases)
{
    // Registered in descending order, so the removal takes out the last entry of the sorted list
    // and must leave id 1 in place.
    ASSERT_EQ(registry.RegisterFactory(3, &first), orx::sOk);
    ASSERT_EQ(registry.RegisterFactory(1, &second), orx::sOk);
    EXPECT_EQ(registry.UnregisterFactory(3), orx::sOk);
    EXPECT_EQ(first.refs(), 0u);
    orx::IObjectFactory* untouched = &second;
    EXPECT_EQ(registry.GetFactory(3, &untouched), orx::eNotFound);
    EXPECT_EQ(untouched, &second);
    EXPECT_EQ(registry.UnregisterFactory(3), orx::eNotFound);
    EXPECT_EQ(Get(1), &second);
}

TEST_F(RootFactoryRegistryTest, EntriesStayInUnsignedOrder)
{
    // Two ids have the top bit set and would be negative as signed numbers. In unsigned order the
    // four are 1, 5, 0x80000000, 0xFFFFFFFF, so the inserts go to different places in the list,
    // and each id must still lead to its own factory.
    const orx::clsid_t ids[] = {0x80000000u, 5, 0xFFFFFFFFu, 1};
    FactoryDouble factories[4];
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(registry.RegisterFactory(ids[i], &factories[i]), orx::sOk);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(Get(ids[i]), &factories[i]);
    // The factories are locals that die before the fixture's registry, so it has to let go of them
    // here.
    EXPECT_EQ(registry.Clear(), orx::sOk);
    for (const FactoryDouble& factory : factories)
        EXPECT_EQ(factory.refs(), 0u);
    Get(5, orx::eNotFound);
}

// A factory whose last release looks into the registry that held it.
class LookingBackFactory final : public orx::IObjectFactory {
public:
    explicit LookingBackFactory(std::function<void()> on_last_release)
        : on_last_release_(std::move(on_last_release))
    {
    }
    std::uint32_t AddRef() override { return ++refs_; }
    // Runs the callback when the count reaches 0 but deletes nothing, since the object lives on
    // the test's stack. The count is kept in a local, so the return value does not depend on what
    // the callback does.
    std::uint32_t Release() override
    {
        const std::uint32_t count = --refs_;
        if (count == 0)
            on_last_release_();
        return count;
    }
    orx::result_t QueryInterface(orx::iid_t, void** out) override
    {
        *out = nullptr;
        return orx::eNoInterface;
    }
    orx::result_t CreateInstance(orx::IServiceLocator*, orx::iid_t, void** out) override
    {
        *out = nullptr;
        return orx::eNotImplemented;
    }

private:
    std::function<void()> on_last_release_;
    std::uint32_t refs_ = 0;
};

TEST_F(RootFactoryRegistryTest, RemovedFactoriesAreReleasedOutsideTheLock)
{
    ASSERT_EQ(registry.RegisterFactory(1, &first), orx::sOk);
    struct Case {
        const char* what;
        std::function<orx::result_t()> remove;
        orx::result_t lookup_of_the_other;
    };
    // Clear must come last, because it removes factory 1 as well. After the unregistering of 2 the
    // callback still finds 1; during a clear the list is already empty when the factories are
    // released, so the lookup gives eNotFound.
    const Case cases[] = {
        {"unregister", [this] { return registry.UnregisterFactory(2); }, orx::sOk},
        {"clear", [this] { return registry.Clear(); }, orx::eNotFound},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Neither case expects this start value, so a last release that never came shows up as a
        // mismatch.
        orx::result_t looked_up = orx::eUnspecifiedError;
        LookingBackFactory factory([&] {
            orx::objptr_t<orx::IObjectFactory> other;
            looked_up = registry.GetFactory(1, other.Ref());
        });
        ASSERT_EQ(registry.RegisterFactory(2, &factory), orx::sOk);
        EXPECT_EQ(c.remove(), orx::sOk);
        // The registry's lock was free again: the lookup ran as usual.
        EXPECT_EQ(looked_up, c.lookup_of_the_other);
    }
}

TEST_F(RootFactoryRegistryTest, LockFailuresBecomeResultsInOperationsAndClearing)
{
    ASSERT_EQ(registry.RegisterFactory(3, &first), orx::sOk);
    const orx::result_t lock_failure = orx::LockErrnoToResult(EDEADLK);

    // Each failure is set just before the call it is meant for: the write lock for registering and
    // clearing, the read lock for looking up.
    orx_test::FailPthreadCall(orx_test::PthreadCall::RwlockWrlock, EDEADLK);
    EXPECT_EQ(registry.RegisterFactory(4, &second), lock_failure);
    orx_test::FailPthreadCall(orx_test::PthreadCall::RwlockRdlock, EDEADLK);
    Get(3, lock_failure);
    orx_test::FailPthreadCall(orx_test::PthreadCall::RwlockWrlock, EDEADLK);
    EXPECT_EQ(registry.Clear(), lock_failure);
    // A clear that could not lock leaves the entries and their references alone, so the second
    // clear still has factory 3 to release.
    EXPECT_EQ(first.refs(), 1u);

    EXPECT_EQ(registry.Clear(), orx::sOk);
    EXPECT_EQ(first.refs(), 0u);
}

}  // namespace
