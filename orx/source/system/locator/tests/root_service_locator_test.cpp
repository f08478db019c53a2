/*
 * Drives the root service locator from construction to its last release, with class lookups going
 * through switch functions that can record, replace or fail them. MakeLocator builds a locator
 * from an optional parent and a set of rows; the tests then ask it for services, add providers,
 * register objects and shut it down. Clean-up is judged by reference counts and live allocator
 * blocks that return to zero. The switches keep their state in statics, so what one test sets
 * stays in force until it is set again.
 */
#include "root_service_locator.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "heap_allocators.h"
#include "locator_fixture.h"
#include "orx/ifactory_registry.h"
#include "orx/iservice_provider_chain.h"
#include "orx/iservice_registry.h"
#include "orx/ishutdown.h"
#include "orx/ithread_manager_construct.h"
#include "orx/ithread_pool.h"
#include "orx/itimer.h"
#include "orx/itrace_sink.h"
#include "orx/module_object_count.h"
#include "orx_test/counted_object.h"
#include "orx_test/factory_double.h"
#include "orx_test/gate.h"
#include "orx_test/pthread_failures.h"

namespace {

using namespace locator_test;
using orx::IServiceLocator;
using orx_test::FactoryDouble;

// --- switches that watch the real classes being made

// The class ids asked, and the one class whose lookup fails with eNotFound.
struct WatchedLookups {
    static inline std::mutex mutex;
    static inline std::vector<orx::clsid_t> asked;
    // Zero matches none of the class ids these tests expect to be asked, so it stands for "let
    // every lookup through".
    static inline orx::clsid_t failing = 0;

    // The id is recorded before the decision is made, so a lookup that is made to fail still ends
    // up in asked. The other ids go on to the module's real switch.
    static orx::result_t Switch(IServiceLocator* locator, orx::clsid_t class_id,
                                orx::IObjectFactory** out)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            asked.push_back(class_id);
        }
        if (class_id == failing) {
            *out = nullptr;
            return orx::eNotFound;
        }
        return ModuleSwitch(locator, class_id, out);
    }
    // Must run before the locator is made: asked is compared as a whole list, and ids left over
    // from an earlier locator would spoil the comparison.
    static void Reset(orx::clsid_t failing_class)
    {
        std::lock_guard<std::mutex> lock(mutex);
        asked.clear();
        failing = failing_class;
    }
};

// The thread manager's construction interface, recording the settings it is given.
class RecordingConstruct final : public orx::IThreadManagerConstruct {
public:
    // Static because the wrapper is made deep inside the locator's start-up, out of the test's
    // reach. Empty until Init is called with settings, so a test can tell "never called" from any
    // set of values.
    static inline std::optional<orx::ThreadManagerSettings> seen;

    // Takes over the reference that CreateInstance gave on the real object; the destructor gives
    // it back. The wrapper's own count starts at 1, which is the reference its creator hands on.
    explicit RecordingConstruct(orx::IThreadManagerConstruct* real) : real_(real) {}

    std::uint32_t AddRef() override { return ++refs_; }
    std::uint32_t Release() override
    {
        // Kept in a local because the object may already be deleted when the count is returned.
        const std::uint32_t count = --refs_;
        if (count == 0)
            delete this;
        return count;
    }
    // The base id and the construction interface are answered with the wrapper, so a caller that
    // queries for them can't get round the recording Init. Any other id goes to the real object,
    // and a pointer got that way counts references there and not here.
    orx::result_t QueryInterface(orx::iid_t iid, void** out) override
    {
        if (iid == 0 || iid == IThreadManagerConstruct::interface_id) {
            AddRef();
            *out = static_cast<IThreadManagerConstruct*>(this);
            return orx::sOk;
        }
        return real_->QueryInterface(iid, out);
    }
    // The settings are copied before the call is passed on, so they are recorded even if the real
    // Init fails. Null settings skip the copy but still reach the real object, which decides what
    // to return.
    orx::result_t Init(const orx::ThreadManagerSettings* settings) override
    {
        if (settings)
            seen = *settings;
        return real_->Init(settings);
    }

private:
    ~RecordingConstruct() { real_->Release(); }

    std::atomic<std::uint32_t> refs_{1};
    orx::IThreadManagerConstruct* real_;
};

// Ignores the class id it is asked for, so it fits only the thread manager's own lookup. Its
// factory makes the real object first and then hands out a wrapper around it; if a step fails,
// that step's result is returned and no wrapper is made.
orx::result_t RecordingManagerSwitch(IServiceLocator*, orx::clsid_t, orx::IObjectFactory** out)
{
    static FactoryDouble factory([](IServiceLocator* locator, orx::iid_t iid, void** made) {
        objptr_t<orx::IObjectFactory> real;
        orx::result_t result = orx::SystemGetObjectFactory(locator, 0x88130F32, real.Ref());
        orx::IThreadManagerConstruct* construct = nullptr;
        // The new object is taken as an IThreadManagerConstruct whatever iid says, so this double
        // works only for a caller that asks for that interface.
        if (orx::Succeeded(result))
            result = real->CreateInstance(locator, iid, reinterpret_cast<void**>(&construct));
        if (orx::Succeeded(result))
            *made = new RecordingConstruct(construct);
        return result;
    });
    // The caller will release the factory it receives, so a reference is added for it.
    factory.AddRef();
    *out = &factory;
    return orx::sOk;
}

// --- the fixture

class RootServiceLocatorTest : public ::testing::Test {
protected:
    template <class I>
    objptr_t<I> Get(orx::iid_t service_id = I::interface_id)
    {
        return Service<I>(locator.get(), service_id);
    }

    orx::result_t Lookup(orx::iid_t service_id, orx::clsid_t class_id = 0)
    {
        // Only a placeholder that isn't null. A lookup can fail without writing to out, so the
        // result is tested before the pointer: releasing this start value would call into the
        // fixture itself.
        void* out = this;
        const orx::result_t result = locator->GetInterface(service_id, class_id, &out);
        if (orx::Succeeded(result) && out)
            static_cast<orx::IObject*>(out)->Release();
        return result;
    }

    // Declared ahead of locator so that it is destroyed after it. The locator gives its memory and
    // references back to the parent when it goes, and needs the parent alive until then.
    Parent parent;
    objptr_t<IRootServiceLocator> locator = MakeLocator(&parent.locator);
};

// Without a parent there is no one to borrow an allocator or a tracer from, so the locator brings
// its own. The dynamic_cast checks the concrete allocator type, and the Alloc, Realloc and Free
// round shows that it can be used.
TEST(StandaloneRootServiceLocatorTest, HasAMallocAllocatorAndATracerWithoutSink)
{
    auto locator = MakeLocator();
    ASSERT_TRUE(locator);
    auto allocator = Service<orx::IAllocator>(locator.get());
    ASSERT_TRUE(allocator);
    EXPECT_NE(dynamic_cast<orx::DefaultAllocator*>(allocator.get()), nullptr);
    void* block = allocator->Alloc(64);
    ASSERT_NE(block, nullptr);
    block = allocator->Realloc(block, 128);
    ASSERT_NE(block, nullptr);
    allocator->Free(block);

    auto tracer = Service<orx::ITracer>(locator.get());
    ASSERT_TRUE(tracer);
    std::uint32_t level = 0;
    EXPECT_EQ(tracer->GetLevel(&level), orx::sOk);
    EXPECT_EQ(level, 1000u);
    // Points at something that isn't null, so the null expected below must have been written by
    // GetSink.
    orx::ITraceSink* sink = reinterpret_cast<orx::ITraceSink*>(&level);
    EXPECT_EQ(tracer->GetSink(&sink), orx::sOk);
    EXPECT_EQ(sink, nullptr);
    char* record = nullptr;
    EXPECT_EQ(tracer->AllocMessage(300, &record, 512), orx::eNotMatched);
    EXPECT_EQ(record, nullptr);
}

TEST_F(RootServiceLocatorTest, EachBuiltinServiceIsOneInstance)
{
    ASSERT_TRUE(locator);
    for (const BuiltinIds& ids : kBuiltins) {
        SCOPED_TRACE(ids.service_id);
        auto first = Get<orx::IObject>(ids.service_id);
        auto second = Get<orx::IObject>(ids.service_id);
        ASSERT_TRUE(first);
        // Both references are held at this point, so equal addresses can't come from one object
        // being freed and another made in its place.
        EXPECT_EQ(first.get(), second.get());
    }
}

TEST_F(RootServiceLocatorTest, FactoryRegistryHoldsTheBuiltinClassesAndTheTimer)
{
    auto registry = Get<orx::IFactoryRegistry>();
    ASSERT_TRUE(registry);
    // The timer isn't one of the kBuiltins rows, since its object is made on demand, but its class
    // is registered from the start like theirs.
    std::vector<orx::clsid_t> registered = {kTimerClassId};
    for (const BuiltinIds& ids : kBuiltins)
        registered.push_back(ids.class_id);
    for (orx::clsid_t class_id : registered) {
        objptr_t<orx::IObjectFactory> factory;
        EXPECT_EQ(registry->GetFactory(class_id, factory.Ref()), orx::sOk) << std::hex << class_id;
        EXPECT_TRUE(factory);
    }
    // 0x88130F32 is the thread manager's class. The locator uses it during start-up without
    // registering it, so the registry misses.
    orx::IObjectFactory* untouched = nullptr;
    EXPECT_EQ(registry->GetFactory(0x88130F32, &untouched), orx::eNotFound);
    // Embedded: its count does not move.
    EXPECT_EQ(registry->AddRef(), 0u);
}

TEST_F(RootServiceLocatorTest, FixedIdsAnswerTheLocatorsOwnParts)
{
    struct Case {
        orx::iid_t service_id;
        orx::iid_t answered_interface;
    };
    // In each pair the id asked of the locator is also the interface that the part must answer for
    // itself.
    const Case cases[] = {
        {0xFE7DA4E6, 0xFE7DA4E6}, {0x0FF1D94D, 0x0FF1D94D}, {0x8E3F07A2, 0x8E3F07A2},
        {0x75D05098, 0x75D05098}, {0x7E948C48, 0x7E948C48}, {0x58FA01BF, 0x58FA01BF},
        {0xFE5341D4, 0xFE5341D4}, {0x6EF3329B, 0x6EF3329B},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.service_id);
        auto part = Get<orx::IObject>(c.service_id);
        ASSERT_TRUE(part);
        // The class id plays no part for these ids.
        objptr_t<orx::IObject> with_class;
        EXPECT_EQ(locator->GetInterface(c.service_id, 0x1234,
                                        reinterpret_cast<void**>(with_class.Ref())),
                  orx::sOk);
        EXPECT_EQ(with_class.get(), part.get());
        // Each part is the object that answers its own id.
        objptr_t<orx::IObject> again;
        EXPECT_EQ(part->QueryInterface(c.answered_interface, reinterpret_cast<void**>(again.Ref())),
                  orx::sOk);
    }
    // The tracer is the parent's.
    EXPECT_EQ(Get<orx::ITracer>().get(), &parent.tracer);
}

// Follows the settings on two paths: the thread manager's are caught by the wrapper while
// MakeLocator runs, the pool's are read back from the live pool. seen is emptied first, so values
// recorded for an earlier locator can't pass for this one's.
TEST(RootServiceLocatorSettingsTest, ThreadManagerAndSharedPoolGetTheirSettings)
{
    Rows rows(&ModuleSwitch);
    rows.get().thread_manager_lookup = &RecordingManagerSwitch;
    RecordingConstruct::seen.reset();
    auto locator = MakeLocator(nullptr, rows.get());
    ASSERT_TRUE(locator);
    ASSERT_TRUE(RecordingConstruct::seen);
    EXPECT_EQ(RecordingConstruct::seen->maximumThreads, 10000000u);
    EXPECT_EQ(RecordingConstruct::seen->idleTimeout, 60000u);

    auto pool = Service<orx::IThreadPool>(locator.get());
    ASSERT_TRUE(pool);
    orx::ThreadPoolParams params{};
    ASSERT_EQ(pool->GetParams(&params), orx::sOk);
    EXPECT_EQ(params.MinimumThreads, 1u);
    EXPECT_EQ(params.MaxIdleTimeout, 60000u);
    // The pool is running: a second Init is refused.
    EXPECT_EQ(pool->Init(&params, nullptr), orx::eInvalidState);
}

// --- the timer

struct TimerFactories {
    // Read on whichever thread happens to make the timer, hence atomic.
    static inline std::atomic<orx::result_t> failure{orx::sOk};

    // One static double serves all the timer tests, so its call count grows from test to test. The
    // fixture works with differences: if the count was 3 at the end of SetUp and is 4 now,
    // creations() gives 1.
    static FactoryDouble& Factory()
    {
        static FactoryDouble factory([](IServiceLocator* locator, orx::iid_t iid, void** out) {
            // A failure set by the test is returned before the real factory is looked up, but the
            // call has been counted by then, so a failed attempt shows up in creations() as well.
            if (orx::Failed(failure.load()))
                return failure.load();
            objptr_t<orx::IObjectFactory> real;
            const orx::result_t result =
                orx::SystemGetObjectFactory(locator, kTimerClassId, real.Ref());
            return orx::Failed(result) ? result : real->CreateInstance(locator, iid, out);
        });
        return factory;
    }
    static orx::result_t Switch(IServiceLocator* locator, orx::clsid_t class_id,
                                orx::IObjectFactory** out)
    {
        if (class_id != kTimerClassId)
            return ModuleSwitch(locator, class_id, out);
        Factory().AddRef();
        *out = &Factory();
        return orx::sOk;
    }
};

class RootServiceLocatorTimerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Undoes a failure left behind by an earlier test, since the value is static.
        TimerFactories::failure = orx::sOk;
        // Set before MakeLocator, which builds the locator from these rows. Only the timer's row
        // is changed; the others keep ModuleSwitch.
        rows.get().timer.lookup = &TimerFactories::Switch;
        locator = MakeLocator(nullptr, rows.get());
        ASSERT_TRUE(locator);
        // Taken once the locator exists, so creations() covers just the calls made from here on.
        calls_before = TimerFactories::Factory().calls();
    }
    int creations() const { return TimerFactories::Factory().calls() - calls_before; }

    Rows rows{&ModuleSwitch};
    objptr_t<IRootServiceLocator> locator;
    int calls_before = 0;
};

TEST_F(RootServiceLocatorTimerTest, TimerIsMadeOnItsFirstRequestOnly)
{
    EXPECT_EQ(creations(), 0);
    auto first = Service<orx::ITimer>(locator.get());
    auto second = Service<orx::ITimer>(locator.get());
    ASSERT_TRUE(first);
    EXPECT_EQ(first.get(), second.get());
    EXPECT_EQ(creations(), 1);
    // A class id narrows the lookup as in any service table.
    void* out = nullptr;
    EXPECT_EQ(locator->GetInterface(kTimerServiceId, 0x1234, &out), orx::eNoInterface);
    EXPECT_EQ(locator->GetInterface(kTimerServiceId, kTimerClassId, &out), orx::sOk);
    // out is a raw pointer that came with a reference, and no smart pointer will drop it.
    static_cast<orx::ITimer*>(out)->Release();
}

// Only the first request reports why the creation failed. The locator remembers that the attempt
// was made, so later requests get eUnspecifiedError without reaching the factory: three requests,
// one creation.
TEST_F(RootServiceLocatorTimerTest, FailedCreationIsNeverTriedAgain)
{
    TimerFactories::failure = orx::eOutOfMemory;
    void* out = nullptr;
    EXPECT_EQ(locator->GetInterface(kTimerServiceId, 0, &out), orx::eOutOfMemory);
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(locator->GetInterface(kTimerServiceId, 0, &out), orx::eUnspecifiedError);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(creations(), 1);
}

TEST(RootServiceLocatorTimerTraceTest, FailedCreationIsTracedWithTheTimersName)
{
    Parent parent;
    Rows rows(&ModuleSwitch);
    rows.get().timer.lookup = &TimerFactories::Switch;
    auto locator = MakeLocator(&parent.locator, rows.get());
    ASSERT_TRUE(locator);
    // Drops whatever was traced while the locator was made, so the single line counted below
    // belongs to the timer's request.
    parent.tracer.clear();
    TimerFactories::failure = orx::eOutOfMemory;
    void* out = nullptr;
    EXPECT_EQ(locator->GetInterface(kTimerServiceId, 0, &out), orx::eOutOfMemory);
    // Put back at once, because the static value would otherwise carry over into later tests.
    TimerFactories::failure = orx::sOk;
    const auto lines = parent.tracer.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, orx::kTraceError);
    // The number at the end is the result of the creation in hex, here that of eOutOfMemory.
    EXPECT_EQ(lines[0].text, "RootServiceLocator\tCreateServiceInstance(): Can't create service "
                             "'ORX Timer' instance: 0x80000041");
}

// Both threads wait at the gate so that their requests come as close together as possible.
// Whichever comes first, both must end up with the same address and the factory must have run
// once.
TEST_F(RootServiceLocatorTimerTest, TwoRacingFirstRequestsMakeOneTimer)
{
    orx_test::Gate start;
    orx::ITimer* seen[2] = {};
    std::thread threads[2];
    for (int i = 0; i < 2; ++i) {
        // The index is captured by value because the loop moves on while the thread is still
        // running.
        threads[i] = std::thread([&, i] {
            start.Wait();
            objptr_t<orx::ITimer> timer;
            EXPECT_EQ(locator->GetInterface(kTimerServiceId, 0,
                                            reinterpret_cast<void**>(timer.Ref())),
                      orx::sOk);
            // Each thread writes its own slot, and the joins come before the reads, so the array
            // needs no lock. Only the address is kept; the thread's reference ends with timer.
            seen[i] = timer.get();
        });
    }
    start.Open();
    for (std::thread& thread : threads)
        thread.join();
    ASSERT_NE(seen[0], nullptr);
    EXPECT_EQ(seen[0], seen[1]);
    EXPECT_EQ(creations(), 1);
}

// --- a built-in service that cannot be made

TEST(RootServiceLocatorInitTest, FailingBuiltinRowStopsInitWithItsTrace)
{
    Parent parent;
    // This class belongs to the third built-in row, so the thread manager and two services already
    // exist when the lookup fails and have to be taken down again.
    WatchedLookups::Reset(0x624D978F);
    Rows rows(&WatchedLookups::Switch);
    orx::result_t result = orx::sOk;
    // The count is compared with its value before the attempt and not with zero, so module objects
    // that are alive for other reasons don't disturb the check.
    const std::int32_t objects_before = orx::ModuleObjectCount.load();
    EXPECT_FALSE(MakeLocator(&parent.locator, rows.get(), &result));
    EXPECT_EQ(result, orx::eNotFound);

    // The thread manager, then rows 1 to 3; rows 4 to 7 are not made.
    EXPECT_EQ(WatchedLookups::asked,
              (std::vector<orx::clsid_t>{0x88130F32, 0x7BBEDF0D, 0x79131E29, 0x624D978F}));
    const auto lines = parent.tracer.lines();
    // The failure is traced at two levels: first by the row, which names its service, then by the
    // construction as a whole. Both lines carry the value of eNotFound, 8000004c.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].level, orx::kTraceError);
    EXPECT_EQ(lines[0].text, "RootServiceLocator\tCreateServiceInstance(): Can't create service "
                             "'ORX XML Storage Factory' instance: 0x8000004c");
    EXPECT_EQ(lines[1].text, "Failed to construct object; result = 8000004c");
    // Nothing is left behind.
    EXPECT_EQ(orx::ModuleObjectCount.load(), objects_before);
    EXPECT_EQ(parent.allocator.live_blocks(), 0u);
    EXPECT_EQ(parent.allocator.refs(), 0u);
    EXPECT_EQ(parent.locator.refs(), 0u);
}

// The shared pool's row made into an object that is no thread pool.
orx::result_t NotAPoolSwitch(IServiceLocator* locator, orx::clsid_t class_id,
                             orx::IObjectFactory** out)
{
    static orx_test::CountedObject not_a_pool;
    static FactoryDouble factory([](IServiceLocator*, orx::iid_t, void** made) {
        // Reports success whatever interface is asked for, so the row itself doesn't fail. The
        // error comes afterwards, when the locator finds that the object is no thread pool.
        not_a_pool.AddRef();
        *made = &not_a_pool;
        return orx::sOk;
    });
    // Only the shared pool's class is replaced, so the rows around it are made from their real
    // classes.
    if (class_id != 0x1B494082)
        return ModuleSwitch(locator, class_id, out);
    factory.AddRef();
    *out = &factory;
    return orx::sOk;
}

// Breaks start-up at steps that have no traced row of their own. Each case must hand its own error
// out through MakeLocator and leave the module count, the parent's allocator and the parent's
// reference counts as they were.
TEST(RootServiceLocatorInitTest, FailingStartUpStepsAreInitsResultAndLeaveNothing)
{
    struct Case {
        const char* what;
        bool parent_has_tracer;
        orx::clsid_t failing_class;
        orx::ClassSwitch lookup;
        orx::result_t expected;
    };
    // Two cases have a failing class of 0, which fails no lookup: the first gets its error from
    // the missing tracer, the last from the object that NotAPoolSwitch supplies.
    const Case cases[] = {
        {"parent without a tracer", false, 0, &WatchedLookups::Switch, orx::eNoInterface},
        {"thread manager class missing", true, 0x88130F32, &WatchedLookups::Switch,
         orx::eNotFound},
        {"timer class missing", true, kTimerClassId, &WatchedLookups::Switch, orx::eNotFound},
        {"shared pool is no thread pool", true, 0, &NotAPoolSwitch, orx::eUnknownException},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Parent parent;
        if (!c.parent_has_tracer)
            parent.locator.Forget(orx::ITracer::service_id);
        WatchedLookups::Reset(c.failing_class);
        Rows rows(c.lookup);
        const std::int32_t objects_before = orx::ModuleObjectCount.load();
        orx::result_t result = orx::sOk;
        EXPECT_FALSE(MakeLocator(&parent.locator, rows.get(), &result));
        EXPECT_EQ(result, c.expected) << std::hex << result;
        // A parent without a tracer has nothing to collect the lines, so that case is judged by
        // its result and the counts alone.
        if (c.parent_has_tracer) {
            // Only the creation's own failure is traced: these steps are not services' rows.
            const auto lines = parent.tracer.lines();
            ASSERT_EQ(lines.size(), 1u);
            // With a start position of 0, rfind can match only at the beginning, which makes this
            // a prefix test. The number after the prefix differs between the cases.
            EXPECT_EQ(lines[0].text.rfind("Failed to construct object; result = ", 0), 0u);
        }
        EXPECT_EQ(orx::ModuleObjectCount.load(), objects_before);
        EXPECT_EQ(parent.allocator.live_blocks(), 0u);
        EXPECT_EQ(parent.allocator.refs(), 0u);
        EXPECT_EQ(parent.tracer.refs(), 0u);
        EXPECT_EQ(parent.locator.refs(), 0u);
    }
}

TEST(RootServiceLocatorInitTest, EachBuiltinRowNamesItselfWhenItFails)
{
    struct Case {
        orx::clsid_t class_id;
        const char* name;
    };
    // The order matters: it is the order in which the locator makes the services, and the expected
    // list of lookups is built up from it.
    const Case rows_in_order[] = {
        {0x7BBEDF0D, "ORX Binary Serializer"},   {0x79131E29, "ORX Storage Serializer"},
        {0x624D978F, "ORX XML Storage Factory"}, {0x6332D8FD, "ORX XML Storage Factory 2"},
        {0x1B494082, "ORX ThreadPool1"},         {0xCFC85774, "ORX Sync objects Factory"},
        {0x50346620, "ORX Allocators Factory"},
    };
    // The thread manager's class is asked for ahead of all rows, and each pass adds the row it is
    // about to fail. For the third row the list is therefore the manager followed by rows 1, 2 and
    // 3, which also shows that no row after the failing one is tried.
    std::vector<orx::clsid_t> expected_asks = {0x88130F32};
    for (const Case& c : rows_in_order) {
        SCOPED_TRACE(c.name);
        expected_asks.push_back(c.class_id);
        Parent parent;
        WatchedLookups::Reset(c.class_id);
        Rows rows(&WatchedLookups::Switch);
        orx::result_t result = orx::sOk;
        EXPECT_FALSE(MakeLocator(&parent.locator, rows.get(), &result));
        EXPECT_EQ(result, orx::eNotFound);
        EXPECT_EQ(WatchedLookups::asked, expected_asks);
        const auto lines = parent.tracer.lines();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0].text, std::string("RootServiceLocator\tCreateServiceInstance(): Can't "
                                             "create service '") +
                                     c.name + "' instance: 0x8000004c");
    }
}

// Keeps hold of the shared pool beyond the failed locator and reads its settings afterwards. A
// minimum of 1 thread and a limit of 60000 are the values the pool was started with; a Shutdown
// would have set both to 0.
TEST(RootServiceLocatorInitTest, LocatorWhoseInitFailedIsReleasedWithoutShutdown)
{
    // Row 6 fails after the shared pool was started; Shutdown would have let its workers go.
    static objptr_t<orx::IThreadPool> pool;
    struct PoolWatch {
        // A function of a local class can't use the automatic variables of the function around it,
        // which is why pool is static.
        static orx::result_t Switch(IServiceLocator* locator, orx::clsid_t class_id,
                                    orx::IObjectFactory** out)
        {
            // The sync objects factory is the sixth row and the pool the fifth, so the pool is
            // already running when this lookup fails.
            if (class_id == 0xCFC85774) {
                *out = nullptr;
                return orx::eNotFound;
            }
            if (class_id != 0x1B494082)
                return ModuleSwitch(locator, class_id, out);
            static FactoryDouble factory([](IServiceLocator* l, orx::iid_t iid, void** made) {
                objptr_t<orx::IObjectFactory> real;
                orx::result_t r = ModuleSwitch(l, 0x1B494082, real.Ref());
                if (orx::Succeeded(r))
                    r = real->CreateInstance(l, iid, made);
                if (orx::Succeeded(r))
                    pool = objptr_t<orx::IThreadPool>(static_cast<orx::IThreadPool*>(*made));
                return r;
            });
            factory.AddRef();
            *out = &factory;
            return orx::sOk;
        }
    };
    Rows rows(&PoolWatch::Switch);
    orx::result_t result = orx::sOk;
    EXPECT_FALSE(MakeLocator(nullptr, rows.get(), &result));
    EXPECT_EQ(result, orx::eNotFound);
    ASSERT_TRUE(pool);
    orx::ThreadPoolParams params{};
    ASSERT_EQ(pool->GetParams(&params), orx::sOk);
    EXPECT_EQ(params.MinimumThreads, 1u);
    EXPECT_EQ(params.MaxIdleTimeout, 60000u);
    // Released by hand, since a static would keep the pool until the program ends.
    pool.reset();
}

TEST(RootServiceLocatorInitTest, ClassFactoryRefusesTheChainIdAndLeavesNothing)
{
    Parent parent;
    objptr_t<orx::IObjectFactory> factory;
    ASSERT_EQ(orx::RootLocatorGetObjectFactory(nullptr, 0x27C14243, factory.Ref()), orx::sOk);
    // Starts as a pointer that isn't null, so the null checked below is written by the refused
    // call.
    void* out = &parent;
    // The locator answers this id through GetInterface but not through QueryInterface, so it can't
    // be created by it either. Whatever was built on the way must be gone again, as the block and
    // reference counts show.
    EXPECT_EQ(factory->CreateInstance(&parent.locator, 0xD7AFC705, &out), orx::eNoInterface);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(parent.allocator.live_blocks(), 0u);
    EXPECT_EQ(parent.locator.refs(), 0u);

    // Borrowed from factory without adding a reference, so nothing leaks when the failed lookup
    // overwrites it with null.
    orx::IObjectFactory* none = factory.get();
    EXPECT_EQ(orx::RootLocatorGetObjectFactory(nullptr, 0x27C14244, &none), orx::eNotImplemented);
    EXPECT_EQ(none, nullptr);
}

TEST(RootServiceLocatorInitTest, LocatorMemoryComesFromTheParentsAllocator)
{
    Parent parent;
    {
        // The inner scope ends the locator, and with it the last use of the parent's memory,
        // before the counts are read.
        auto locator = MakeLocator(&parent.locator);
        ASSERT_TRUE(locator);
        EXPECT_TRUE(parent.allocator.owns(locator.get()));
        EXPECT_EQ(Service<orx::IAllocator>(locator.get()).get(), &parent.allocator);
    }
    EXPECT_EQ(parent.allocator.live_blocks(), 0u);
    EXPECT_EQ(parent.allocator.refs(), 0u);
}

// --- the provider chain

// A provider that runs a body for every lookup; it lives on the test's stack.
class CallbackProvider final : public IServiceLocator {
public:
    using Body = std::function<orx::result_t(orx::iid_t, orx::clsid_t, void**)>;
    explicit CallbackProvider(Body body) : body_(std::move(body)) {}
    std::uint32_t AddRef() override { return ++refs_; }
    // Doesn't delete at zero, because the object belongs to the test's stack. The count starts at
    // 0 and so holds only the references that others have taken, which lets a test see whether the
    // locator has let go.
    std::uint32_t Release() override { return --refs_; }
    orx::result_t QueryInterface(orx::iid_t, void** out) override
    {
        *out = nullptr;
        return orx::eNoInterface;
    }
    orx::result_t GetInterface(orx::iid_t service_id, orx::clsid_t class_id, void** out) override
    {
        return body_(service_id, class_id, out);
    }
    std::uint32_t refs() const { return refs_; }

private:
    Body body_;
    std::atomic<std::uint32_t> refs_{0};
};

// An id the locator doesn't answer by itself: without a provider for it, a lookup ends in
// eNoInterface.
constexpr orx::iid_t kProvided = 0x5E7F1CE0;

TEST_F(RootServiceLocatorTest, ChainIsReachedThroughGetInterfaceOnly)
{
    auto chain = Get<orx::IServiceProviderChain>();
    ASSERT_TRUE(chain);
    void* out = this;
    // The refusal also has to write null over the start value of out.
    EXPECT_EQ(locator->QueryInterface(0xD7AFC705, &out), orx::eNoInterface);
    EXPECT_EQ(out, nullptr);
    for (orx::iid_t iid : {0u, 0x84B5BC07u, 0xFE614BF3u}) {
        EXPECT_EQ(locator->QueryInterface(iid, &out), orx::sOk);
        // A successful query adds a reference; kept, it would stop the fixture's locator from ever
        // reaching its last release.
        static_cast<orx::IObject*>(out)->Release();
    }
}

TEST_F(RootServiceLocatorTest, ProvidersAreAskedInOrderAndTheFirstFinalAnswerWins)
{
    orx_test::ScriptableLocator refusing;
    orx_test::CountedObject object{1};
    int answering_asked = 0;
    CallbackProvider answering([&](orx::iid_t service_id, orx::clsid_t, void** out) {
        ++answering_asked;
        if (service_id != kProvided)
            return orx::eNoInterface;
        object.AddRef();
        *out = &object;
        return orx::sOk;
    });
    // eInvalidArg is a final answer although it is an error: the search stops at the first
    // provider, and the second one's counter stays at 0.
    refusing.Fail(kProvided, orx::eInvalidArg);
    ASSERT_EQ(locator->AddServiceProvider(&refusing), orx::sOk);
    ASSERT_EQ(locator->AddServiceProvider(&answering), orx::sOk);

    EXPECT_EQ(Lookup(kProvided), orx::eInvalidArg);
    EXPECT_EQ(answering_asked, 0);

    ASSERT_EQ(locator->RemoveServiceProvider(&refusing), orx::sOk);
    EXPECT_EQ(Lookup(kProvided), orx::sOk);
    EXPECT_EQ(answering_asked, 1);
    // Lookup has already released what it received, so the object is back at zero.
    EXPECT_EQ(object.refs(), 0u);
    // The providers live on the test's stack and are gone before the fixture's locator is. They
    // have to be removed, or the locator shut down, before the test returns; otherwise the locator
    // would release objects that no longer exist.
    ASSERT_EQ(locator->RemoveServiceProvider(&answering), orx::sOk);
    EXPECT_EQ(refusing.refs(), 0u);
    EXPECT_EQ(answering.refs(), 0u);
}

TEST_F(RootServiceLocatorTest, ProviderListRules)
{
    orx_test::ScriptableLocator provider;
    orx_test::ScriptableLocator stranger;
    EXPECT_EQ(locator->AddServiceProvider(&provider), orx::sOk);
    // The refused second add must not take a reference. The count stays at 1, so that a single
    // removal brings it to 0.
    EXPECT_EQ(locator->AddServiceProvider(&provider), orx::eAlreadyDone);
    EXPECT_EQ(provider.refs(), 1u);
    EXPECT_EQ(locator->RemoveServiceProvider(&stranger), orx::eNotFound);
    // A null provider gives eUnknownException in both calls, whereas the locator's own pointer is
    // turned down with eInvalidArg.
    EXPECT_EQ(locator->AddServiceProvider(nullptr), orx::eUnknownException);
    EXPECT_EQ(locator->RemoveServiceProvider(nullptr), orx::eUnknownException);
    EXPECT_EQ(locator->AddServiceProvider(locator.get()), orx::eInvalidArg);
    EXPECT_EQ(locator->RemoveServiceProvider(&provider), orx::sOk);
    EXPECT_EQ(provider.refs(), 0u);
}

TEST_F(RootServiceLocatorTest, UnknownIdMissesWithANullPointer)
{
    // Isn't null at the start, so the null below is written by the miss. A locator that has been
    // shut down behaves differently and leaves the pointer alone.
    void* out = this;
    EXPECT_EQ(locator->GetInterface(kProvided, 0, &out), orx::eNoInterface);
    EXPECT_EQ(out, nullptr);
}

TEST_F(RootServiceLocatorTest, RegisteredServicesAnswerAfterTheProvidersByClass)
{
    auto registry = Get<orx::IServiceRegistry>();
    ASSERT_TRUE(registry);
    orx_test::CountedObject first{1};
    orx_test::CountedObject second{2};
    const orx::iid_t ids[] = {orx::IObject::interface_id};
    // The interface ids go in as a begin and end pair, here a range of one. Both objects are
    // registered under the same id and differ only in their class, 7 or 9.
    ASSERT_EQ(registry->RegisterService(7, ids, ids + 1, &first), orx::sOk);
    ASSERT_EQ(registry->RegisterService(9, ids, ids + 1, &second), orx::sOk);
    void* out = nullptr;
    // The class decides: 9 picks the second object even though the first was registered earlier
    // under the same id.
    EXPECT_EQ(locator->GetInterface(0, 9, &out), orx::sOk);
    EXPECT_EQ(out, &second);
    second.Release();

    // A provider that answers the same id is asked first.
    orx_test::CountedObject provided{3};
    orx_test::ScriptableLocator provider;
    provider.Provide(orx::IObject::interface_id, &provided);
    ASSERT_EQ(locator->AddServiceProvider(&provider), orx::sOk);
    EXPECT_EQ(locator->GetInterface(0, 9, &out), orx::sOk);
    EXPECT_EQ(out, &provided);
    provided.Release();
    ASSERT_EQ(locator->RemoveServiceProvider(&provider), orx::sOk);

    // Unregistering goes by class id. It has to happen here because both objects are on the stack
    // and the registry would otherwise still refer to them after the test.
    EXPECT_EQ(registry->UnregisterService(7), orx::sOk);
    EXPECT_EQ(registry->UnregisterService(9), orx::sOk);
    EXPECT_EQ(first.refs(), 0u);
}

// The locator must not hold its provider lock while a provider runs. The body takes that lock for
// writing on the same thread, so a read lock still held by the lookup would make it block or fail.
TEST_F(RootServiceLocatorTest, ProviderMayCallBackIntoTheLocator)
{
    orx_test::ScriptableLocator added_meanwhile;
    CallbackProvider provider([&](orx::iid_t service_id, orx::clsid_t, void** out) {
        if (service_id != kProvided)
            return orx::eNoInterface;
        // Both need the provider lock for writing while the lookup is under way.
        EXPECT_EQ(locator->AddServiceProvider(&added_meanwhile), orx::sOk);
        EXPECT_EQ(locator->RemoveServiceProvider(&added_meanwhile), orx::sOk);
        // The nested lookup's answer becomes the provider's own, so asking for kProvided yields
        // the allocator.
        return locator->GetInterface(orx::IAllocator::service_id, 0, out);
    });
    ASSERT_EQ(locator->AddServiceProvider(&provider), orx::sOk);
    EXPECT_EQ(Lookup(kProvided), orx::sOk);
    EXPECT_EQ(locator->RemoveServiceProvider(&provider), orx::sOk);
    EXPECT_EQ(added_meanwhile.refs(), 0u);
}

// --- Shutdown

TEST_F(RootServiceLocatorTest, AfterShutdownOnlyTheAllocatorAndTheEmbeddedPartsAnswer)
{
    // Fetched while the locator still hands it out. The reference keeps the pool alive for the
    // check of its settings after Shutdown.
    auto pool = Get<orx::IThreadPool>();
    orx_test::ScriptableLocator provider;
    ASSERT_EQ(locator->AddServiceProvider(&provider), orx::sOk);
    ASSERT_EQ(locator->Shutdown(), orx::sOk);
    EXPECT_EQ(provider.refs(), 0u);

    // The refusal comes before the output is touched, unlike an ordinary miss, which writes null.
    // A caller can't rely on the pointer being cleared after eInvalidState.
    void* untouched = this;
    EXPECT_EQ(locator->GetInterface(0x0BAD44EB, 0, &untouched), orx::eInvalidState);
    EXPECT_EQ(untouched, this);
    for (orx::iid_t refused : {0x6EF3329Bu, 0x7E948C48u, 0x58FA01BFu, 0xFE5341D4u, kTimerServiceId})
        EXPECT_EQ(Lookup(refused), orx::eInvalidState) << std::hex << refused;
    // The allocator is still needed after Shutdown, because the memory of the locator itself goes
    // back to it at the last release.
    EXPECT_EQ(Get<orx::IAllocator>().get(), &parent.allocator);
    // The registry is part of the locator and stays reachable, but it has been emptied: the class
    // of the first built-in row is no longer found.
    auto registry = Get<orx::IFactoryRegistry>();
    ASSERT_TRUE(registry);
    orx::IObjectFactory* factory = nullptr;
    EXPECT_EQ(registry->GetFactory(0x7BBEDF0D, &factory), orx::eNotFound);
    EXPECT_EQ(locator->AddServiceProvider(&provider), orx::eInvalidState);
    EXPECT_EQ(locator->RemoveServiceProvider(&provider), orx::eInvalidState);

    // The shared pool was told to let every idle worker go.
    orx::ThreadPoolParams params{};
    ASSERT_EQ(pool->GetParams(&params), orx::sOk);
    EXPECT_EQ(params.MinimumThreads, 0u);
    EXPECT_EQ(params.MaxIdleTimeout, 0u);

    // Shutdown may be repeated. The second call and a third through the IShutdown interface find
    // nothing left to do and still return sOk.
    EXPECT_EQ(locator->Shutdown(), orx::sOk);
    objptr_t<orx::IShutdown> shutdown;
    ASSERT_EQ(locator->QueryInterface(orx::IShutdown::interface_id,
                                      reinterpret_cast<void**>(shutdown.Ref())),
              orx::sOk);
    EXPECT_EQ(shutdown->Shutdown(), orx::sOk);
}

// Runs a body when its last reference goes, to look at the locator from inside Shutdown.
class ReleaseWatch final : public IServiceLocator, public orx::IObjectFactory {
public:
    explicit ReleaseWatch(std::function<void()> on_last_release)
        : on_last_release_(std::move(on_last_release))
    {
    }
    // This one override serves both bases, so references taken through either interface land in
    // the same count.
    std::uint32_t AddRef() override { return ++refs_; }
    // The body runs inside the call that brings the count to 0, on the releasing thread, and so
    // sees the locator in the middle of that step. It would run again if the count rose and fell
    // once more. The object isn't deleted, as it lives on the stack.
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
    orx::result_t GetInterface(orx::iid_t, orx::clsid_t, void** out) override
    {
        *out = nullptr;
        return orx::eNoInterface;
    }
    orx::result_t CreateInstance(IServiceLocator*, orx::iid_t, void** out) override
    {
        *out = nullptr;
        return orx::eNoInterface;
    }

private:
    std::function<void()> on_last_release_;
    std::atomic<std::uint32_t> refs_{0};
};

// The order is proved from inside: each watch runs its body when the locator drops it, and the
// provider's body expects the registry's to have run. The bodies call back into the locator on the
// same thread, so Shutdown must not hold the provider lock while it lets these objects go.
TEST_F(RootServiceLocatorTest, ShutdownClearsTheRegistriesFirstThenTheProvidersThenTheServices)
{
    orx_test::ScriptableLocator stranger;
    bool registry_cleared = false;
    // Released while the registries are cleared: lookups and removals still work, additions not.
    ReleaseWatch factory([&] {
        registry_cleared = true;
        EXPECT_EQ(Lookup(0x0BAD44EB), orx::sOk);
        // Additions are closed before the clearing starts, so nothing can slip in behind it. The
        // provider list itself is still open, which makes removing an unknown provider an ordinary
        // miss.
        EXPECT_EQ(locator->AddServiceProvider(&stranger), orx::eInvalidState);
        EXPECT_EQ(locator->RemoveServiceProvider(&stranger), orx::eNotFound);
    });
    bool provider_released = false;
    // Released with the providers: the services are refused, the tracer is still held.
    ReleaseWatch provider([&] {
        provider_released = true;
        EXPECT_TRUE(registry_cleared);
        // The same lookup succeeded in the factory's body, so the change to refusing services lies
        // between the two steps.
        EXPECT_EQ(Lookup(0x0BAD44EB), orx::eInvalidState);
        EXPECT_EQ(Lookup(0x6EF3329B), orx::sOk);
        EXPECT_EQ(Lookup(0x7E948C48), orx::sOk);
        // By now the provider list is closed too: the removal that gave eNotFound a step earlier
        // gives eInvalidState.
        EXPECT_EQ(locator->RemoveServiceProvider(&stranger), orx::eInvalidState);
    });
    auto registry = Get<orx::IFactoryRegistry>();
    ASSERT_TRUE(registry);
    // Both watches start at a count of 0, so the registry and the provider list hold their only
    // references, and letting go of them is what runs the bodies.
    ASSERT_EQ(registry->RegisterFactory(0x5EED, &factory), orx::sOk);
    ASSERT_EQ(locator->AddServiceProvider(&provider), orx::sOk);
    EXPECT_EQ(locator->Shutdown(), orx::sOk);
    EXPECT_TRUE(provider_released);
    EXPECT_EQ(stranger.refs(), 0u);
}

TEST_F(RootServiceLocatorTest, LastReleaseOfARunningLocatorShutsItDownAndFreesEverything)
{
    auto pool = Get<orx::IThreadPool>();
    // The returned reference is dropped at once. The request is made so that the timer exists and
    // is among the things the last release has to free.
    Service<orx::ITimer>(locator.get());
    orx_test::ScriptableLocator provider;
    ASSERT_EQ(locator->AddServiceProvider(&provider), orx::sOk);
    // No Shutdown is called here. The pool's minimum of 0 and the provider's count of 0 below show
    // that the last release ran it.
    locator.reset();

    orx::ThreadPoolParams params{};
    ASSERT_EQ(pool->GetParams(&params), orx::sOk);
    EXPECT_EQ(params.MinimumThreads, 0u);
    EXPECT_EQ(provider.refs(), 0u);
    // Goes before the allocator is checked, because a pool still held by the test could keep
    // blocks alive.
    pool.reset();
    EXPECT_EQ(parent.allocator.live_blocks(), 0u);
    EXPECT_EQ(parent.allocator.refs(), 0u);
    EXPECT_EQ(parent.tracer.refs(), 0u);
    EXPECT_EQ(parent.locator.refs(), 0u);
}

// --- lock failures stay inside the locator

TEST_F(RootServiceLocatorTest, LockFailuresBecomeResults)
{
    const orx::result_t lock_failure = orx::LockErrnoToResult(EDEADLK);
    orx_test::FailPthreadCall(orx_test::PthreadCall::RwlockRdlock, EDEADLK);
    // kProvided is none of the locator's own services, so the lookup has to go through the
    // provider list.
    EXPECT_EQ(Lookup(kProvided), lock_failure);
    orx_test::ScriptableLocator provider;
    orx_test::FailPthreadCall(orx_test::PthreadCall::RwlockWrlock, EDEADLK);
    EXPECT_EQ(locator->AddServiceProvider(&provider), lock_failure);
    // The lock failed before the provider was stored, so no reference may be left on it.
    EXPECT_EQ(provider.refs(), 0u);

    // Shutdown goes on past a step whose lock fails and reports it; a second one finishes.
    orx_test::FailPthreadCall(orx_test::PthreadCall::RwlockWrlock, EDEADLK);
    EXPECT_EQ(locator->Shutdown(), lock_failure);
    // Despite the failed step, the locator already counts as shut down and refuses its services.
    EXPECT_EQ(Lookup(0x6EF3329B), orx::eInvalidState);
    EXPECT_EQ(locator->Shutdown(), orx::sOk);
}

}  // namespace
