// The services module as the SDK meets it: opened with dlopen, its root locator made through its
// export, standalone.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>

#include "orx/iallocator.h"
#include "orx/iallocators_factory.h"
#include "orx/iobject_factory.h"
#include "orx/imeta_info_registry.h"
#include "orx/ipersistent_storage.h"
#include "orx/iroot_service_locator.h"
#include "orx/iservice_provider_chain.h"
#include "orx/istorage.h"
#include "orx/istorage_serializer.h"
#include "orx/ishutdown.h"
#include "orx/ithread_manager_construct.h"
#include "orx/itimer.h"
#include "orx/itrace_sink.h"
#include "orx/itracer.h"
#include "orx/ixml_storage_factory.h"
#include "orx/meta_info_catalogue.h"
#include "orx/objptr.h"
#include "orx/ser_object_ptr.h"
#include "orx/thread_manager_settings.h"
#include "orx_test/gate.h"
#include "orx_test/loaded_module.h"
#include "orx_test/persistent_storage_double.h"
#include "orx_test/scriptable_locator.h"
#include "orx_test/test_runnable.h"

#include "ips_factory.h"
#include "module_class_table.h"
#include "orx/iasync_operation.h"
#include "orx/ips_factory_registry.h"
#include "orx/vector.h"
#include "orx_test/stack_object.h"
#include "test_paths.h"

namespace {

using orx::objptr_t;

constexpr orx::clsid_t kRootLocatorClassId = 0x27C14243;
// The locator's built-in services: {service id, class id}.
constexpr std::pair<orx::iid_t, orx::clsid_t> kBuiltinServices[] = {
    {0x239FC1DB, 0x7BBEDF0D}, {0x16FB48D6, 0x79131E29}, {0x570372FA, 0x624D978F},
    {0x47EAA67D, 0x6332D8FD}, {0x0BAD44EB, 0x1B494082}, {0x4ECB4CA0, 0xCFC85774},
    {0x8B877874, 0x50346620},
};

// Opens the module for each test as a member of the fixture. Objects that a test body holds in
// locals are released before the fixture is destroyed, so the module is still open when their
// release code runs.
class QdServiceModuleTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so the tests can use `module` without
    // checking it again.
    void SetUp() override { ASSERT_TRUE(module.loaded()) << module.error(); }

    // Neither the export nor CreateInstance is given a locator, so the new one has to stand on its
    // own services. A function that returns a value cannot use ASSERT, so a failure is recorded
    // and a null pointer may come back: callers check it before use.
    objptr_t<orx::IRootServiceLocator> MakeStandaloneLocator()
    {
        objptr_t<orx::IObjectFactory> factory;
        EXPECT_EQ(module.GetObjectFactory(nullptr, kRootLocatorClassId, factory.Ref()), orx::sOk);
        objptr_t<orx::IRootServiceLocator> locator;
        if (factory) {
            EXPECT_EQ(factory->CreateInstance(nullptr, orx::IServiceLocator::interface_id,
                                              reinterpret_cast<void**>(locator.Ref())),
                      orx::sOk);
        }
        return locator;
    }

    // Gives the caller a reference of its own to the service. A failed request is recorded with
    // the service id in hex and the result may be null, so tests that go on to use it check it
    // first.
    template <class I>
    static objptr_t<I> Service(orx::IServiceLocator* locator, orx::iid_t service_id)
    {
        objptr_t<I> service;
        EXPECT_EQ(locator->GetInterface(service_id, 0, reinterpret_cast<void**>(service.Ref())),
                  orx::sOk)
            << std::hex << service_id;
        return service;
    }

    // A row's interface list ends at its first 0 or at the end of the array. Each answer must be
    // both sOk and non-null, and its reference is dropped at the end of the pass, so the object's
    // count is left as it was.
    static void ExpectInterfacesOf(const module_classes::ModuleClass& row, orx::IObject* object)
    {
        for (orx::iid_t iid : row.interfaces) {
            if (iid == 0)
                break;
            objptr_t<orx::IObject> answer;
            EXPECT_EQ(object->QueryInterface(iid, reinterpret_cast<void**>(answer.Ref())),
                      orx::sOk)
                << std::hex << iid;
            EXPECT_TRUE(answer) << std::hex << iid;
        }
    }

    orx_test::LoadedModule module{test_paths::kServicesModule};
};

TEST_F(QdServiceModuleTest, StandaloneLocatorHasAnAllocatorAndATracerWithoutSink)
{
    auto locator = MakeStandaloneLocator();
    ASSERT_TRUE(locator);
    auto allocator = Service<orx::IAllocator>(locator.get(), orx::IAllocator::service_id);
    ASSERT_TRUE(allocator);
    auto* block = static_cast<char*>(allocator->Alloc(16));
    ASSERT_NE(block, nullptr);
    // Takes 9 bytes with the terminator, within the 16 asked for.
    std::strcpy(block, "malloc'd");
    allocator->Free(block);

    auto tracer = Service<orx::ITracer>(locator.get(), orx::ITracer::service_id);
    ASSERT_TRUE(tracer);
    std::uint32_t level = 0;
    EXPECT_EQ(tracer->GetLevel(&level), orx::sOk);
    EXPECT_EQ(level, 1000u);
    // Starts as a non-null address, so the check below shows that GetSink stores null itself and
    // does not just leave the pointer alone.
    orx::ITraceSink* sink = reinterpret_cast<orx::ITraceSink*>(&level);
    EXPECT_EQ(tracer->GetSink(&sink), orx::sOk);
    EXPECT_EQ(sink, nullptr);
    char* record = nullptr;
    // The level reads 1000 and the message is asked for at 1000, yet with no sink to receive it
    // the tracer answers eNotMatched and hands out no record to fill.
    EXPECT_EQ(tracer->AllocMessage(1000, &record, 512), orx::eNotMatched);
    EXPECT_EQ(record, nullptr);
    EXPECT_EQ(locator->Shutdown(), orx::sOk);
}

TEST_F(QdServiceModuleTest, BuiltinServicesTimerAndAllocatorsFactoryWork)
{
    auto locator = MakeStandaloneLocator();
    ASSERT_TRUE(locator);
    for (const auto& [service_id, class_id] : kBuiltinServices) {
        SCOPED_TRACE(testing::Message() << std::hex << service_id);
        auto first = Service<orx::IObject>(locator.get(), service_id);
        auto second = Service<orx::IObject>(locator.get(), service_id);
        ASSERT_TRUE(first);
        // Both references are held during the comparison, so equal addresses mean one shared
        // object and not a second one placed where the first had been.
        EXPECT_EQ(first.get(), second.get());
        // Made from the class of its row: it answers every interface of that class.
        const module_classes::ModuleClass* row = module_classes::FindModuleClass(class_id);
        ASSERT_NE(row, nullptr);
        ExpectInterfacesOf(*row, first.get());
    }
    EXPECT_TRUE(Service<orx::ITimer>(locator.get(), orx::ITimer::service_id));

    // The same id as the last row of `kBuiltinServices`, this time asked for through the interface
    // that the test goes on to call.
    auto allocators = Service<orx::IAllocatorsFactory>(locator.get(), 0x8B877874);
    ASSERT_TRUE(allocators);
    objptr_t<orx::IAllocator> zeroing;
    ASSERT_EQ(allocators->CreateAllocatorWithFlags(orx::IAllocatorsFactory::kZeroFilled,
                                                   zeroing.Ref()),
              orx::sOk);
    // Read before anything is written to it, so each byte is as the allocator left it.
    auto* block = static_cast<unsigned char*>(zeroing->Alloc(256));
    ASSERT_NE(block, nullptr);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(block[i], 0) << i;
    zeroing->Free(block);
}

TEST_F(QdServiceModuleTest, ModuleCanBeUnloadedOnceEverythingIsReleased)
{
    objptr_t<orx::IObjectFactory> factory;
    ASSERT_EQ(module.GetObjectFactory(nullptr, kRootLocatorClassId, factory.Ref()), orx::sOk);
    // A factory alone is enough to hold the module: sFalse means something made by it is still
    // alive, sOk that it may go.
    EXPECT_EQ(module.CanUnload(), orx::sFalse);
    factory.reset();
    EXPECT_EQ(module.CanUnload(), orx::sOk);

    // The last release of a running locator shuts it down: its own services do not keep it.
    auto locator = MakeStandaloneLocator();
    ASSERT_TRUE(locator);
    // The temporary gives its reference back at the end of the statement. The service has been
    // asked for, but from here on the test holds nothing except the locator.
    EXPECT_TRUE(Service<orx::ITimer>(locator.get(), orx::ITimer::service_id));
    EXPECT_EQ(module.CanUnload(), orx::sFalse);
    locator.reset();
    EXPECT_EQ(module.CanUnload(), orx::sOk);
}

// Every class of the module made through the export with the module's own locator, asked for
// each of its interfaces; once all of it is released, the module can go.
TEST_F(QdServiceModuleTest, EveryClassIdGivesAFactoryWhoseObjectsAnswerTheirInterfaces)
{
    // The scheduler keeps its schedules in the host's persistent storage, which the module
    // does not make: a provider of the locator offers it.
    orx_test::PersistentStorageDouble storage;
    // Declared before the locator, as `storage` is, so that on an early exit from a failed ASSERT
    // the locator is still destroyed first and does not reach a provider that is gone.
    orx_test::ScriptableLocator host;
    host.Provide(orx::IPersistentStorage::service_id, &storage);
    auto locator = MakeStandaloneLocator();
    ASSERT_TRUE(locator);
    auto chain = Service<orx::IServiceProviderChain>(locator.get(),
                                                      orx::IServiceProviderChain::service_id);
    ASSERT_TRUE(chain);
    ASSERT_EQ(chain->AddServiceProvider(&host), orx::sOk);
    // Dropped by hand, since a reference kept here would still be held when the module is asked at
    // the end whether it can be unloaded.
    chain.reset();
    for (const module_classes::ModuleClass& c : module_classes::kModuleClasses) {
        SCOPED_TRACE(testing::Message() << std::hex << c.class_id);
        objptr_t<orx::IObjectFactory> factory;
        ASSERT_EQ(module.GetObjectFactory(locator.get(), c.class_id, factory.Ref()), orx::sOk);
        ASSERT_TRUE(factory);
        objptr_t<orx::IObject> object;
        // Creation asks for the first interface of the row, so every row needs at least one; the
        // rest are reached from the object through QueryInterface.
        ASSERT_EQ(factory->CreateInstance(locator.get(), c.interfaces[0],
                                          reinterpret_cast<void**>(object.Ref())),
                  orx::sOk);
        ASSERT_TRUE(object);
        ExpectInterfacesOf(c, object.get());
        objptr_t<orx::IObject> none;
        // An interface id outside the row has to be refused, which shows that the sOk answers
        // above are not given to just any id.
        EXPECT_EQ(object->QueryInterface(0x0DDBA11, reinterpret_cast<void**>(none.Ref())),
                  orx::eNoInterface);
    }
    // The factories and objects of the loop were released at the end of each pass, so the locator
    // is what still holds the module here.
    EXPECT_EQ(module.CanUnload(), orx::sFalse);
    locator.reset();
    EXPECT_EQ(module.CanUnload(), orx::sOk);
    // The host was added but not removed by hand, so a count of 0 shows that the locator gave its
    // reference back when it ended.
    EXPECT_EQ(host.refs(), 0u);
}

// The locator's storage serializer writes a record into an XML document made by the locator's
// XML storage factory; the committed text is read back, the record's type found through the
// locator's registry.
TEST_F(QdServiceModuleTest, StorageSerializerRoundTripsARecordThroughAnXmlStorage)
{
    auto locator = MakeStandaloneLocator();
    ASSERT_TRUE(locator);
    auto registry =
        Service<orx::IMetaInfoRegistry>(locator.get(), orx::IMetaInfoRegistry::service_id);
    auto serializer =
        Service<orx::IStorageSerializer>(locator.get(), orx::IStorageSerializer::service_id);
    auto xml = Service<orx::IXmlStorageFactory>(locator.get(), orx::IXmlStorageFactory::service_id);
    ASSERT_TRUE(registry && serializer && xml);
    const orx::MetaInfo* descriptor = orx::DescriptorOf<orx::ThreadManagerSettings>();
    // Deserialize below is given no descriptor, so the type must be in the registry before the
    // record is read back.
    ASSERT_EQ(registry->RegisterMetaInfo(descriptor), orx::sOk);

    orx::string_t text;
    {
        objptr_t<orx::IStorage> storage;
        ASSERT_EQ(xml->OpenFromText16(&text, false, storage.Ref()), orx::sOk);
        const orx::ThreadManagerSettings settings{10000000, 60000};
        ASSERT_EQ(serializer->Serialize(storage.get(), &settings, descriptor), orx::sOk);
        // The storage was opened on `text` itself, so the document is looked at only after the
        // commit and once the storage has been released at the end of this block.
        ASSERT_EQ(storage->Commit(), orx::sOk);
    }
    const std::u16string document(text.data(), text.size());
    // The values are the attributes of the document's element.
    for (const char16_t* value : {u" unique_id=\"2976482444\"", u" maximumThreads=\"10000000\"",
                                  u" idleTimeout=\"60000\""}) {
        // Each value begins with a space, so it matches a whole attribute name and not the tail of
        // a longer one. On a miss the document is printed with each char16_t cut to a char, which
        // keeps ASCII text readable.
        EXPECT_NE(document.find(value), std::u16string::npos)
            << std::string(document.begin(), document.end());
    }

    objptr_t<orx::IStorage> storage;
    ASSERT_EQ(xml->OpenFromText16(&text, true, storage.Ref()), orx::sOk);
    orx::SerObjectPtr holder;
    ASSERT_EQ(serializer->Deserialize(holder, storage.get()), orx::sOk);
    ASSERT_NE(holder.get(), nullptr);
    EXPECT_EQ(holder.descriptor()->serialization_id, descriptor->serialization_id);
    // Refers to the record that `holder` keeps, so it is good only while `holder` is.
    const auto& back = *static_cast<const orx::ThreadManagerSettings*>(holder.get());
    EXPECT_EQ(back.maximumThreads, 10000000u);
    EXPECT_EQ(back.idleTimeout, 60000u);
}

// A task of the module's timer service cancels itself from its own firing: the call answers 1
// at once instead of waiting for the firing that makes it.
TEST_F(QdServiceModuleTest, ATimerTaskCancelsItselfFromItsOwnFiring)
{
    auto locator = MakeStandaloneLocator();
    ASSERT_TRUE(locator);
    auto timer = Service<orx::ITimer>(locator.get(), orx::ITimer::service_id);
    ASSERT_TRUE(timer);
    orx_test::Progress progress;
    // The starting value means that no firing has answered yet, and the wait below ends as soon as
    // it changes. It is written and read through `progress` while the timer may still be running
    // the task.
    orx::result_t cancelled = orx::eUnexpected;
    // The lambda names `task` inside its own initialiser. That works because the body first runs
    // after SetRepeating, when `task` is fully built.
    orx_test::TestRunnable task([&](std::int32_t) {
        const orx::result_t result = timer->CancelAndWait(&task);
        progress.Notify([&] { cancelled = result; });
        return orx::sOk;
    });
    ASSERT_EQ(timer->SetRepeating(&task, 1), orx::sOk);
    ASSERT_TRUE(progress.WaitUntil([&] { return cancelled != orx::eUnexpected; }));
    EXPECT_EQ(progress.Inspect([&] { return cancelled; }), orx::sFalse);
    // The task has already taken itself off the timer, so cancelling it once more also answers
    // sFalse.
    EXPECT_EQ(timer->Cancel(&task), orx::sFalse);
    timer.reset();
    locator.reset();
    // Read after the timer and the locator have been released, so a further firing or a reference
    // still held would show. One run from a repeating task means that the cancel inside the first
    // firing took effect.
    EXPECT_EQ(task.runs(), 1);
    EXPECT_EQ(task.refs(), 0u);
}

TEST_F(QdServiceModuleTest, AThreadManagerThatWasShutDownCannotBeInitialisedAgain)
{
    objptr_t<orx::IObjectFactory> factory;
    // The factory is obtained without a locator; the manager gets its services from the one passed
    // to CreateInstance.
    ASSERT_EQ(module.GetObjectFactory(nullptr, 0x88130F32, factory.Ref()), orx::sOk);
    auto locator = MakeStandaloneLocator();
    ASSERT_TRUE(locator);
    objptr_t<orx::IThreadManagerConstruct> manager;
    ASSERT_EQ(factory->CreateInstance(locator.get(), orx::IThreadManagerConstruct::interface_id,
                                      reinterpret_cast<void**>(manager.Ref())),
              orx::sOk);
    const orx::ThreadManagerSettings settings{8, 1000};
    ASSERT_EQ(manager->Init(&settings), orx::sOk);
    objptr_t<orx::IShutdown> shutdown;
    ASSERT_EQ(manager->QueryInterface(orx::IShutdown::interface_id,
                                      reinterpret_cast<void**>(shutdown.Ref())),
              orx::sOk);
    ASSERT_EQ(shutdown->Shutdown(), orx::sOk);
    // The same settings were accepted before the shutdown, so the refusal comes from the manager's
    // state and not from the values.
    EXPECT_EQ(manager->Init(&settings), orx::eInvalidState);
}

// These class ids must miss just as an unknown one does, with eNotImplemented and a null pointer.
// `out` starts as a non-null address so that the clearing can be seen.
TEST_F(QdServiceModuleTest, TheTransportProvidersAreNotMadeThroughTheExport)
{
    for (orx::clsid_t class_id : {0xCF544F63u, 0xE6826D25u, 0xC9BDE4C7u}) {
        orx::IObjectFactory* out = reinterpret_cast<orx::IObjectFactory*>(this);
        EXPECT_EQ(module.GetObjectFactory(nullptr, class_id, &out), orx::eNotImplemented)
            << std::hex << class_id;
        EXPECT_EQ(out, nullptr);
    }
}

// Each call succeeds and does nothing: what the test needs from it is the reference count, which
// shows when a stub takes hold of the object and lets go of it.
class AsyncOperationDouble final : public orx_test::StackObject<orx::IAsyncOperation> {
public:
    orx::result_t Wait() override { return orx::sOk; }
    orx::result_t WaitFor(std::uint32_t) override { return orx::sOk; }
    orx::result_t Cancel() override { return orx::sOk; }
};

// The remote-call layer's proxy/stub factory table as a host makes it: through the export, with
// the module's own locator, whose binary serializer its stubs take.
TEST_F(QdServiceModuleTest, TheRemotingFactoryTableMakesStubsWithTheModulesServices)
{
    // Stands outside the block so that its count can still be read after the stub, the table and
    // the locator are gone.
    AsyncOperationDouble operation;
    {
        auto locator = MakeStandaloneLocator();
        ASSERT_TRUE(locator);
        objptr_t<orx::IObjectFactory> factory;
        ASSERT_EQ(module.GetObjectFactory(locator.get(), 0x2839FB5E, factory.Ref()), orx::sOk);
        objptr_t<orx::IFactoryTable> table;
        ASSERT_EQ(factory->CreateInstance(locator.get(), orx::IPSFactoryRegistry::interface_id,
                                          reinterpret_cast<void**>(table.Ref())),
                  orx::sOk);
        orx::vector_t<std::uint32_t> ids;
        ASSERT_EQ(table->GetFactoryIds(&ids), orx::sOk);
        // The count and the first and last ids are pinned, so a factory added, dropped or moved at
        // either end of the table fails the test.
        ASSERT_EQ(ids.size(), 10u);
        EXPECT_EQ(ids[0], 0x1DAA4E9Au);
        EXPECT_EQ(ids[9], 0xF3C0101Du);
        objptr_t<orx::IObject> found;
        ASSERT_EQ(table->GetFactory(orx::IAsyncOperation::interface_id, found.Ref()), orx::sOk);
        objptr_t<orx::IPSFactory> ps;
        ASSERT_EQ(found->QueryInterface(orx::IPSFactory::interface_id,
                                        reinterpret_cast<void**>(ps.Ref())),
                  orx::sOk);
        void* proxy = nullptr;
        EXPECT_EQ(ps->CreateProxy(orx::IAsyncOperation::interface_id, nullptr, 3, 0, &proxy),
                  orx::eInvalidArg);
        objptr_t<orx::IStub> stub;
        ASSERT_EQ(ps->CreateStub(orx::IAsyncOperation::interface_id, &operation, stub.Ref()),
                  orx::sOk);
        // The stub keeps exactly one reference on the object it serves; the check after the block
        // expects it to have been given back.
        EXPECT_EQ(operation.refs(), 1u);
        orx::vector_t<std::uint8_t> reply;
        EXPECT_EQ(stub->Invoke(0, nullptr, 0, &reply, nullptr), orx::eRemotingProtocolError)
            << "a call without its connection's context is refused";
        EXPECT_EQ(stub->Detach(), orx::sOk);
        // Detaching the stub does not free the module, as the stub, the table, the factories and
        // the locator are still held here.
        EXPECT_EQ(module.CanUnload(), orx::sFalse);
    }
    EXPECT_EQ(operation.refs(), 0u);
    // With the block closed, every object it took from the module has been released.
    EXPECT_EQ(module.CanUnload(), orx::sOk);
}

TEST_F(QdServiceModuleTest, UnknownClassIdMissesAfterEverySwitch)
{
    // Non-null at the start, so the null expected below must have been written by the export. The
    // last check shows that a miss leaves nothing behind to hold the module.
    orx::IObjectFactory* out = reinterpret_cast<orx::IObjectFactory*>(this);
    EXPECT_EQ(module.GetObjectFactory(nullptr, 0x12345678, &out), orx::eNotImplemented);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(module.CanUnload(), orx::sOk);
}

}  // namespace
