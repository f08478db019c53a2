/*
 * Tests the service table through lookups by service id, by class id and by both. The stub
 * services answer any interface id and record it, so a test sees which object was found and what
 * it was asked for. The fixture's helpers register an id list and look up a service, giving back
 * the reference, so the remaining counts show what the table itself holds.
 */
#include "service_table.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "orx/embedded_object.h"
#include "orx/iservice_registry.h"

namespace {

using orx::clsid_t;
using orx::iid_t;

constexpr iid_t kServiceA = 0x1000;
constexpr iid_t kServiceB = 0x2000;

// A service that answers every interface id with itself; it lives on the test's stack.
class AnyIdService final : public orx::IObject {
public:
    // The counters only count: the services are fixture members, so reaching 0 deletes nothing and
    // can be checked afterwards.
    std::uint32_t AddRef() override { return ++refs_; }
    std::uint32_t Release() override { return --refs_; }
    orx::result_t QueryInterface(iid_t iid, void** out) override
    {
        asked_.push_back(iid);
        // Adds the reference the caller receives; without it the release in Find would take away
        // one of the table's.
        AddRef();
        *out = this;
        return orx::sOk;
    }
    std::uint32_t refs() const { return refs_; }
    const std::vector<iid_t>& asked() const { return asked_; }

private:
    std::atomic<std::uint32_t> refs_{0};
    std::vector<iid_t> asked_;
};

class ServiceTableTest : public ::testing::Test {
protected:
    // Passes the list as a half-open range; the vector is the helper's own copy and lives until
    // the call is over.
    orx::result_t Register(clsid_t class_id, std::vector<iid_t> ids, orx::IObject* object)
    {
        return table.RegisterService(class_id, ids.data(), ids.data() + ids.size(), object);
    }

    // The object found for (service id, class id), released again; null on a miss.
    void* Find(iid_t service_id, clsid_t class_id, orx::result_t expected = orx::sOk)
    {
        void* out = nullptr;
        EXPECT_EQ(table.GetInterface(service_id, class_id, &out), expected);
        // With class id 0 the table answers these two ids with itself and adds no reference, so
        // there is none to give back.
        if (out && service_id != orx::IServiceLocator::interface_id &&
            service_id != orx::IServiceRegistry::interface_id)
            static_cast<orx::IObject*>(out)->Release();
        return out;
    }

    AnyIdService first;
    AnyIdService second;
    orx::EmbeddedObject<orx::ServiceTable> table;
};

// Class 5 is registered before class 3, yet class id 0 gives the object of class 3: the lowest
// class id decides, not the order of registration.
TEST_F(ServiceTableTest, ClassIdNarrowsALookupUnderOneServiceId)
{
    ASSERT_EQ(Register(5, {kServiceA}, &second), orx::sOk);
    ASSERT_EQ(Register(3, {kServiceA}, &first), orx::sOk);

    struct Case {
        clsid_t class_id;
        void* expected;
    };
    for (const Case& c : {Case{0, &first}, Case{5, &second}, Case{3, &first}}) {
        SCOPED_TRACE(c.class_id);
        EXPECT_EQ(Find(kServiceA, c.class_id), c.expected);
    }
    // Class 7 sorts behind both entries, so the search ends at the end of the table and the output
    // is not written.
    void* untouched = &first;
    EXPECT_EQ(table.GetInterface(kServiceA, 7, &untouched), orx::eNoInterface);
    EXPECT_EQ(untouched, &first);
    // The entry object is asked for the service id itself.
    EXPECT_EQ(first.asked().front(), kServiceA);
}

TEST_F(ServiceTableTest, ServiceIdZeroFindsTheFirstObjectOfAClassAsIObject)
{
    ASSERT_EQ(Register(9, {kServiceB, kServiceA}, &first), orx::sOk);
    // No entry has service id 0, so the table scans for class 9 and asks its object for IObject
    // instead of for the id 0.
    EXPECT_EQ(Find(0, 9), &first);
    EXPECT_EQ(first.asked().back(), orx::IObject::interface_id);
    Find(0, 4, orx::eNoInterface);
}

TEST_F(ServiceTableTest, ObjectUnderTwoIdsHasOneReferencePerEntryAndGoesWithItsClass)
{
    ASSERT_EQ(Register(9, {kServiceA, kServiceB}, &first), orx::sOk);
    // One registration under two service ids makes two entries, each with a reference of its own;
    // unregistering the class once must drop both.
    EXPECT_EQ(first.refs(), 2u);
    EXPECT_EQ(Find(kServiceA, 0), &first);
    EXPECT_EQ(Find(kServiceB, 0), &first);

    EXPECT_EQ(table.UnregisterService(9), orx::sOk);
    EXPECT_EQ(first.refs(), 0u);
    Find(kServiceA, 0, orx::eNoInterface);
    Find(kServiceB, 0, orx::eNoInterface);
    EXPECT_EQ(table.UnregisterService(9), orx::sFalse);
}

// The sorted entries are (A, 1), (A, 2), (B, 3). Taking out class 1 moves the other two down one
// place, and both must still be found by binary search, so their order has to survive.
TEST_F(ServiceTableTest, UnregisterLeavesOtherClassesInOrder)
{
    ASSERT_EQ(Register(2, {kServiceA}, &first), orx::sOk);
    ASSERT_EQ(Register(1, {kServiceA}, &second), orx::sOk);
    ASSERT_EQ(Register(3, {kServiceB}, &second), orx::sOk);
    EXPECT_EQ(table.UnregisterService(1), orx::sOk);
    EXPECT_EQ(Find(kServiceA, 0), &first);
    EXPECT_EQ(Find(kServiceB, 3), &second);
}

TEST_F(ServiceTableTest, ASecondObjectUnderARegisteredClassIsRefused)
{
    ASSERT_EQ(Register(9, {kServiceA}, &first), orx::sOk);
    // The service id is new, but the class id alone decides. The count of 0 and the miss below
    // show that nothing was added.
    EXPECT_EQ(Register(9, {kServiceB}, &second), orx::eAlreadyDone);
    EXPECT_EQ(second.refs(), 0u);
    Find(kServiceB, 0, orx::eNoInterface);
}

TEST_F(ServiceTableTest, EmptyListAddsNothingAndBadArgumentsAreRefused)
{
    // An empty list succeeds without an entry, so class 9 is still free for the next call.
    EXPECT_EQ(table.RegisterService(9, nullptr, nullptr, &first), orx::sOk);
    EXPECT_EQ(Register(9, {kServiceA}, &first), orx::sOk);
    const iid_t ids[] = {kServiceA};
    EXPECT_EQ(table.RegisterService(8, ids, ids + 1, nullptr), orx::eInvalidArg);
    // The end lies before the start, which is refused before anything is read from the range.
    EXPECT_EQ(table.RegisterService(8, ids + 1, ids, &first), orx::eInvalidArg);
    EXPECT_EQ(table.GetInterface(kServiceA, 0, nullptr), orx::eInvalidArg);
}

TEST_F(ServiceTableTest, OwnIdsWithClassZeroAnswerTheTableItself)
{
    // A service may be registered under the table's own id, but class id 0 still gives the table;
    // the object is reached by adding its class id.
    ASSERT_EQ(Register(9, {orx::IServiceLocator::interface_id}, &first), orx::sOk);
    EXPECT_EQ(Find(orx::IServiceLocator::interface_id, 0),
              static_cast<orx::IServiceTable*>(&table));
    EXPECT_EQ(Find(orx::IServiceRegistry::interface_id, 0),
              static_cast<orx::IServiceRegistry*>(&table));
    // With a class id the entries are searched.
    EXPECT_EQ(Find(orx::IServiceLocator::interface_id, 9), &first);
}

TEST_F(ServiceTableTest, ClearReleasesEverythingAndClassesCanBeRegisteredAgain)
{
    ASSERT_EQ(Register(9, {kServiceA, kServiceB}, &first), orx::sOk);
    ASSERT_EQ(Register(4, {kServiceA}, &second), orx::sOk);
    EXPECT_EQ(table.Clear(), orx::sOk);
    EXPECT_EQ(first.refs(), 0u);
    EXPECT_EQ(second.refs(), 0u);
    Find(kServiceA, 0, orx::eNoInterface);
    // The lookup by class has to miss too, not just the one by service id.
    Find(0, 4, orx::eNoInterface);
    EXPECT_EQ(Register(9, {kServiceA}, &second), orx::sOk);
    EXPECT_EQ(table.UnregisterService(9), orx::sOk);
}

TEST_F(ServiceTableTest, QueryInterfaceAnswersItsTwoInterfacesOnly)
{
    void* out = &first;
    // Id 0 gives the first interface in the table's list, which is IServiceRegistry, so reordering
    // that list would change this answer.
    EXPECT_EQ(table.QueryInterface(0, &out), orx::sOk);
    EXPECT_EQ(out, static_cast<orx::IServiceRegistry*>(&table));
    EXPECT_EQ(table.QueryInterface(orx::IServiceLocator::interface_id, &out), orx::sOk);
    EXPECT_EQ(out, static_cast<orx::IServiceTable*>(&table));
    EXPECT_EQ(table.QueryInterface(0x1234, &out), orx::eNoInterface);
    EXPECT_EQ(out, nullptr);
    // The embedded table keeps no count of its own: both calls return 0, and its lifetime is that
    // of the fixture.
    EXPECT_EQ(table.AddRef(), 0u);
    EXPECT_EQ(table.Release(), 0u);
}

}  // namespace
