// The services module as the SDK meets it: opened with dlopen, its root locator made through its
// export, standalone.
#include <dlfcn.h>

#include <gtest/gtest.h>

#include <cstring>

#include "orx/iallocator.h"
#include "orx/iallocators_factory.h"
#include "orx/iobject_factory.h"
#include "orx/iroot_service_locator.h"
#include "orx/ishutdown.h"
#include "orx/itimer.h"
#include "orx/itrace_sink.h"
#include "orx/itracer.h"
#include "orx/module_entry.h"
#include "orx/objptr.h"

namespace {

using orx::objptr_t;

using CanUnload = orx::result_t (*)();

constexpr orx::clsid_t kRootLocatorClassId = 0x27C14243;
constexpr orx::iid_t kBuiltinServiceIds[] = {0x239FC1DB, 0x16FB48D6, 0x570372FA, 0x47EAA67D,
                                             0x0BAD44EB, 0x4ECB4CA0, 0x8B877874};

class QdServiceModuleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        module = dlopen(QD_SERVICE_MODULE_PATH, RTLD_NOW);
        ASSERT_NE(module, nullptr) << dlerror();
        get_factory =
            reinterpret_cast<orx::ObjectFactoryEntry>(dlsym(module, "orxGetObjectFactory"));
        can_unload = reinterpret_cast<CanUnload>(dlsym(module, "orxCanUnloadModule"));
        ASSERT_NE(get_factory, nullptr);
        ASSERT_NE(can_unload, nullptr);
    }
    void TearDown() override
    {
        if (module)
            dlclose(module);
    }

    objptr_t<orx::IRootServiceLocator> MakeStandaloneLocator()
    {
        objptr_t<orx::IObjectFactory> factory;
        EXPECT_EQ(get_factory(nullptr, kRootLocatorClassId, factory.Ref()), orx::sOk);
        objptr_t<orx::IRootServiceLocator> locator;
        if (factory) {
            EXPECT_EQ(factory->CreateInstance(nullptr, orx::IServiceLocator::interface_id,
                                              reinterpret_cast<void**>(locator.Ref())),
                      orx::sOk);
        }
        return locator;
    }

    template <class I>
    static objptr_t<I> Service(orx::IServiceLocator* locator, orx::iid_t service_id)
    {
        objptr_t<I> service;
        EXPECT_EQ(locator->GetInterface(service_id, 0, reinterpret_cast<void**>(service.Ref())),
                  orx::sOk)
            << std::hex << service_id;
        return service;
    }

    void* module = nullptr;
    orx::ObjectFactoryEntry get_factory = nullptr;
    CanUnload can_unload = nullptr;
};

TEST_F(QdServiceModuleTest, StandaloneLocatorHasAnAllocatorAndATracerWithoutSink)
{
    auto locator = MakeStandaloneLocator();
    ASSERT_TRUE(locator);
    auto allocator = Service<orx::IAllocator>(locator.get(), orx::IAllocator::service_id);
    ASSERT_TRUE(allocator);
    auto* block = static_cast<char*>(allocator->Alloc(16));
    ASSERT_NE(block, nullptr);
    std::strcpy(block, "malloc'd");
    allocator->Free(block);

    auto tracer = Service<orx::ITracer>(locator.get(), orx::ITracer::service_id);
    ASSERT_TRUE(tracer);
    std::uint32_t level = 0;
    EXPECT_EQ(tracer->GetLevel(&level), orx::sOk);
    EXPECT_EQ(level, 1000u);
    orx::ITraceSink* sink = reinterpret_cast<orx::ITraceSink*>(&level);
    EXPECT_EQ(tracer->GetSink(&sink), orx::sOk);
    EXPECT_EQ(sink, nullptr);
    char* record = nullptr;
    EXPECT_EQ(tracer->AllocMessage(1000, &record, 512), orx::eNotMatched);
    EXPECT_EQ(record, nullptr);
    EXPECT_EQ(locator->Shutdown(), orx::sOk);
}

TEST_F(QdServiceModuleTest, BuiltinServicesTimerAndAllocatorsFactoryWork)
{
    auto locator = MakeStandaloneLocator();
    ASSERT_TRUE(locator);
    for (orx::iid_t service_id : kBuiltinServiceIds) {
        auto first = Service<orx::IObject>(locator.get(), service_id);
        auto second = Service<orx::IObject>(locator.get(), service_id);
        ASSERT_TRUE(first);
        EXPECT_EQ(first.get(), second.get()) << std::hex << service_id;
    }
    EXPECT_TRUE(Service<orx::ITimer>(locator.get(), orx::ITimer::service_id));

    auto allocators = Service<orx::IAllocatorsFactory>(locator.get(), 0x8B877874);
    ASSERT_TRUE(allocators);
    objptr_t<orx::IAllocator> zeroing;
    ASSERT_EQ(allocators->CreateAllocatorWithFlags(orx::IAllocatorsFactory::kZeroFilled,
                                                   zeroing.Ref()),
              orx::sOk);
    auto* block = static_cast<unsigned char*>(zeroing->Alloc(256));
    ASSERT_NE(block, nullptr);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(block[i], 0) << i;
    zeroing->Free(block);
}

TEST_F(QdServiceModuleTest, ModuleCanBeUnloadedOnceEverythingIsReleased)
{
    objptr_t<orx::IObjectFactory> factory;
    ASSERT_EQ(get_factory(nullptr, kRootLocatorClassId, factory.Ref()), orx::sOk);
    EXPECT_EQ(can_unload(), orx::sFalse);
    factory.reset();
    EXPECT_EQ(can_unload(), orx::sOk);

    // The last release of a running locator shuts it down: its own services do not keep it.
    auto locator = MakeStandaloneLocator();
    ASSERT_TRUE(locator);
    EXPECT_TRUE(Service<orx::ITimer>(locator.get(), orx::ITimer::service_id));
    EXPECT_EQ(can_unload(), orx::sFalse);
    locator.reset();
    EXPECT_EQ(can_unload(), orx::sOk);
}

TEST_F(QdServiceModuleTest, UnknownClassIdMissesAfterEverySwitch)
{
    orx::IObjectFactory* out = reinterpret_cast<orx::IObjectFactory*>(this);
    EXPECT_EQ(get_factory(nullptr, 0x12345678, &out), orx::eNotImplemented);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(can_unload(), orx::sOk);
}

}  // namespace
