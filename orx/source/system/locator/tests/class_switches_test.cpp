/*
 * Checks how class ids lead to class factories and how those factories behave when creation fails.
 * The table kModuleClasses names the switch that owns each id; a switch asked for an id it doesn't
 * own must return eNotImplemented and null the out pointer. Other tests cover the timers' shared
 * factories, a request for an unsupported interface and an allocation failure during creation.
 */
#include "class_switches.h"

#include <gtest/gtest.h>

#include "heap_allocators.h"
#include "locator_fixture.h"
#include "module_class_table.h"
#include "orx/module_entry.h"
#include "orx/module_object_count.h"
#include "orx/timer.h"
#include "orx_test/heap_failures.h"
#include "remoting_get_object_factory.h"

namespace {

using namespace locator_test;

// Offers the id to the module's four switches through one call; the lookup tests pass a null
// locator, since finding a factory must not need one.
orx::result_t AskModule(orx::IServiceLocator* locator, orx::clsid_t class_id,
                        orx::IObjectFactory** out)
{
    return orx::AskClassSwitches({orx::SerializationGetObjectFactory, orx::SystemGetObjectFactory,
                                  orx::RemotingGetObjectFactory, orx::RootLocatorGetObjectFactory},
                                 locator, class_id, out);
}

using module_classes::kModuleClasses;
using module_classes::Switch;

// Serialization and system ids each by their own switch alone; the remoting and root-locator
// ids by neither.
TEST(ClassSwitchesTest, EveryClassIsAnsweredByItsOwnSwitchOnly)
{
    auto locator = MakeLocator();
    ASSERT_TRUE(locator);
    for (const module_classes::ModuleClass& c : kModuleClasses) {
        SCOPED_TRACE(testing::Message() << std::hex << c.class_id);
        const std::pair<orx::ClassSwitch, Switch> switches[] = {
            {&orx::SerializationGetObjectFactory, Switch::kSerialization},
            {&orx::SystemGetObjectFactory, Switch::kSystem},
        };
        for (const auto& [class_switch, which] : switches) {
            objptr_t<orx::IObjectFactory> factory;
            // A non-null starting value that is never dereferenced: the null check below passes
            // only if the switch itself cleared the pointer.
            orx::IObjectFactory* raw = reinterpret_cast<orx::IObjectFactory*>(&factory);
            // A row owned by kRemoting or kRootLocator, such as 0x2839FB5E, equals neither entry,
            // so both switches take the else branch.
            if (which == c.owner) {
                ASSERT_EQ(class_switch(locator.get(), c.class_id, factory.Ref()), orx::sOk);
                EXPECT_TRUE(factory);
            } else {
                EXPECT_EQ(class_switch(locator.get(), c.class_id, &raw), orx::eNotImplemented);
                EXPECT_EQ(raw, nullptr);
            }
        }
    }
}

TEST(ClassSwitchesTest, ModuleLookupAsksEverySwitch)
{
    // One id for each switch, in order: remoting, root locator, serialization, system.
    for (orx::clsid_t class_id : {0x2839FB5Eu, 0x27C14243u, 0x7BBEDF0Du, 0x88130F32u}) {
        objptr_t<orx::IObjectFactory> factory;
        EXPECT_EQ(AskModule(nullptr, class_id, factory.Ref()), orx::sOk) << std::hex << class_id;
        EXPECT_TRUE(factory);
    }
    for (orx::clsid_t class_id : {0x00000000u, 0x12345678u, 0xFFFFFFFFu}) {
        // Starts non-null, so a lookup that fails without writing the pointer is caught.
        orx::IObjectFactory* out = reinterpret_cast<orx::IObjectFactory*>(&class_id);
        EXPECT_EQ(AskModule(nullptr, class_id, &out), orx::eNotImplemented);
        EXPECT_EQ(out, nullptr);
    }
}

TEST(ClassSwitchesTest, TimerFactoriesAreStaticAndUncounted)
{
    const std::int32_t objects_before = orx::ModuleObjectCount.load();
    // Raw pointers suffice here because these factories keep no reference count, as the zero
    // results of AddRef and Release below confirm.
    orx::IObjectFactory* first = nullptr;
    orx::IObjectFactory* second = nullptr;
    ASSERT_EQ(orx::SystemGetObjectFactory(nullptr, kTimerClassId, &first), orx::sOk);
    ASSERT_EQ(orx::SystemGetObjectFactory(nullptr, kTimerClassId, &second), orx::sOk);
    EXPECT_EQ(first, second);
    // The system switch must hand out the very object that the timer's own switch returns, not a
    // second factory.
    orx::IObjectFactory* timers_own = nullptr;
    ASSERT_EQ(orx::TimerGetObjectFactory(nullptr, kTimerClassId, &timers_own), orx::sOk);
    EXPECT_EQ(first, timers_own);
    EXPECT_EQ(first->AddRef(), 0u);
    EXPECT_EQ(first->Release(), 0u);
    EXPECT_EQ(orx::ModuleObjectCount.load(), objects_before);
}

// Factories differ in what a failed interface request does to the caller's pointer: 0x7BBEDF0D
// leaves it as it was, 0x624D978F sets it to null. Both return eNoInterface, so callers must go by
// the result and not by the pointer.
TEST(ClassSwitchesTest, MissedInterfaceKeepsOrClearsTheOutPointerByForm)
{
    auto locator = MakeLocator();
    ASSERT_TRUE(locator);
    struct Case {
        orx::clsid_t class_id;
        bool keeps_out;
    };
    for (const Case& c : {Case{0x7BBEDF0D, true}, Case{0x624D978F, false}}) {
        objptr_t<orx::IObjectFactory> factory;
        ASSERT_EQ(orx::SerializationGetObjectFactory(locator.get(), c.class_id, factory.Ref()),
                  orx::sOk);
        // Holds a known address, so an untouched pointer can be told from a cleared one.
        void* out = &factory;
        EXPECT_EQ(factory->CreateInstance(locator.get(), 0x0DDBA11, &out), orx::eNoInterface);
        EXPECT_EQ(out, c.keeps_out ? static_cast<void*>(&factory) : nullptr);
    }
}

// The provider's first registration needs its table's first block from the C heap; the object
// itself comes from calloc, which is not made to fail.
TEST(ClassSwitchesTest, AFailedRegistrationIsTracedAndLeavesTheModuleCountUnchanged)
{
    // The allocator and the tracer come before the locator that provides them, and the factory
    // last, so destruction runs from the factory back to the allocator.
    objptr_t<orx::IAllocator> allocator;
    *allocator.Ref() = orx::NewHeapAllocator<orx::CallocAllocator>();
    orx_test::CapturingTracer tracer;
    orx_test::ScriptableLocator locator;
    locator.Provide(orx::IAllocator::service_id, allocator.get());
    locator.Provide(orx::ITracer::service_id, &tracer);
    objptr_t<orx::IObjectFactory> factory;
    ASSERT_EQ(orx::SystemGetObjectFactory(&locator, 0xE8A0F48B, factory.Ref()), orx::sOk);

    // Taken once the factory exists, so any difference would come from the failed creation alone.
    const std::int32_t objects_before = orx::ModuleObjectCount.load();
    // The pointer holds its own address, which a failed creation must leave in place.
    void* out = &out;
    // Armed right before the call, so that no earlier allocation in the test uses up the failure.
    orx_test::FailNextMalloc();
    // 0xA53230CB is an interface this class answers, so the failure can't be a missed interface.
    EXPECT_EQ(factory->CreateInstance(&locator, 0xA53230CB, &out), orx::eOutOfMemory);
    EXPECT_EQ(out, &out);
    EXPECT_EQ(orx::ModuleObjectCount.load(), objects_before);
    const std::vector<orx_test::TracedLine> lines = tracer.lines();
    // One line exactly: tracing the same failure again elsewhere would break this, and the
    // lines[0] reads below need the entry to exist.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, orx::kTraceError);
    EXPECT_EQ(lines[0].text, "Failed to construct object; result = 80000041");
}

}  // namespace
