#include "oem/helpers/root_service_locator.h"

#include <dlfcn.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "module_files.h"
#include "oem/helpers/qd_sdk/to_string.h"
#include "orx/exception.h"
#include "orx/iallocator.h"
#include "orx/ifactory_registry.h"
#include "orx/iservice_registry.h"
#include "orx/ithread_pool.h"
#include "orx/itimer.h"
#include "orx/itracer.h"
#include "orx/ishutdown.h"
#include "orx/query_interface_cast.h"
#include "orx/service_lookup.h"
#include "orx_test/event_recorder.h"
#include "orx_test/scriptable_locator.h"
#include "orx_test/stand_in_modules.h"

namespace {

using oem::helpers::CreateRootServiceLocator;
using oem::helpers::ServicesModule;
using orx_test::kLocatorDestroyedEvent;
using orx_test::kModuleUnloadedEvent;
using orx_test::kShutdownEvent;
using sdk_test::IsLoaded;
using sdk_test::kServicesStandIn;
using sdk_test::kServicesWithoutShutdown;
using sdk_test::kTestModule;
using sdk_test::kWithoutEntry;
using Events = std::vector<std::string>;

orx::string_t Utf16(const std::string& text) { return qd_sdk::FromUtf8StdString(text); }

// Lives as long as the process: the stand-ins keep it until they are unloaded.
orx_test::EventRecorder& Recorder()
{
    // One object is shared by the tests of this program, so events pile up across them unless the
    // fixture clears it.
    static orx_test::EventRecorder recorder;
    return recorder;
}

TEST(ModuleFileName, LibAndSoAroundTheBaseName)
{
    struct Case {
        std::u16string name;
        std::u16string file;
    };
    // The prefix goes after the last slash and the suffix at the end: "dir/mod" splits into "dir/"
    // and "mod" and gives "dir/libmod.so". An empty base name is not rejected, so "dir/" gives
    // "dir/lib.so" and "" gives "lib.so".
    const Case cases[] = {
        {u"qd_service", u"libqd_service.so"},
        {u"crateio", u"libcrateio.so"},
        {u"dir/mod", u"dir/libmod.so"},
        {u"/opt/mods/netloom", u"/opt/mods/libnetloom.so"},
        {u"/x", u"/libx.so"},
        {u"dir/", u"dir/lib.so"},
        {u"", u"lib.so"},
    };
    for (const auto& c : cases) {
        const orx::string_t name(c.name.data(), static_cast<std::uint32_t>(c.name.size()));
        EXPECT_EQ(std::u16string(oem::helpers::GetModuleFileName(name).view()), c.file);
    }
    EXPECT_EQ(std::u16string(oem::helpers::ServicesModuleName().view()), u"qd_service");
}

// Expects a failure of the services loader at `line` with `result` and `message`.
template <class Load>
void ExpectLoaderFailure(Load load, std::int32_t line, orx::result_t result,
                         const std::string& message)
{
    // A load that returns normally is reported by ADD_FAILURE, which does not stop the test. An
    // exception of another type is not caught here and fails the test through the framework. The
    // line is the number the exception carries, so it must follow the loader when the code there
    // moves.
    try {
        load();
        ADD_FAILURE() << "expected the loader to fail at line " << line;
    } catch (const orx::CheckResultFailedException& e) {
        EXPECT_STREQ(e.GetFile(), "root_service_locator");
        EXPECT_EQ(e.GetLine(), line);
        EXPECT_EQ(e.GetResult(), result);
        EXPECT_EQ(qd_sdk::ToUtf8String(e.GetMessage()), message);
    }
}

class ServicesLoader : public ::testing::Test {
protected:
    void SetUp() override
    {
        Recorder().clear();
        parent_.Provide(orx_test::IEventRecorder::interface_id, &Recorder());
    }

    // As a fixture member it outlives the ServicesModule objects local to a test body, so it is
    // still there when they release their module.
    orx_test::ScriptableLocator parent_;
};

// This test program finds no services module on its search path.
TEST_F(ServicesLoader, AMissingServicesModuleNamesItsFile)
{
    void* handle = nullptr;
    orx::IServiceLocator* locator = nullptr;
    // With no fourth argument the loader uses its default module name, the one the message shows
    // with "lib" and ".so" around it. The failure comes from opening the module, so both outputs
    // stay null.
    ExpectLoaderFailure([&] { CreateRootServiceLocator(&handle, nullptr, &locator); }, 129,
                        orx::ePlatformError,
                        "Can not load orx services library: 'libqd_service.so'");
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(locator, nullptr);
}

TEST_F(ServicesLoader, CreatesTheRootLocatorAndReleasesItBeforeClosingTheModule)
{
    {
        // The inner scope makes the destructor run before the events are compared. The exact list
        // then also shows that destroying an already released pair adds no second shutdown or
        // unload.
        ServicesModule services;
        services.Load(&parent_, Utf16(kServicesStandIn));
        ASSERT_NE(services.module_handle(), nullptr);
        ASSERT_NE(services.locator(), nullptr);
        EXPECT_TRUE(IsLoaded(kServicesStandIn));

        services.Release();
        EXPECT_EQ(services.module_handle(), nullptr);
        EXPECT_EQ(services.locator(), nullptr);
        EXPECT_FALSE(IsLoaded(kServicesStandIn));
    }
    EXPECT_EQ(Recorder().events(),
              (Events{kShutdownEvent, kLocatorDestroyedEvent, kModuleUnloadedEvent}));
    EXPECT_EQ(Recorder().refs(), 0u);
}

TEST_F(ServicesLoader, TheLocatorComesWithOneReference)
{
    void* handle = nullptr;
    orx::IServiceLocator* locator = nullptr;
    CreateRootServiceLocator(&handle, &parent_, &locator, Utf16(kServicesStandIn));
    ASSERT_NE(locator, nullptr);
    // AddRef takes the count from 1 to 2 and Release returns the 1 that is left. A locator handed
    // out with an extra reference would return 2 here.
    locator->AddRef();
    EXPECT_EQ(locator->Release(), 1u);
    {
        // The cast takes a second reference, so Release below returns 1 instead of destroying the
        // locator. The smart pointer drops the last one at the closing brace, which is why this
        // block has to end before dlclose.
        const orx::objptr_t<orx::IShutdown> shutdown =
            orx::query_interface_cast<orx::IShutdown>(locator);
        EXPECT_EQ(shutdown->Shutdown(), orx::sOk);
        EXPECT_EQ(locator->Release(), 1u) << "the IShutdown reference is still held";
    }
    // The locator's code lives in the module: it goes before the module is closed.
    EXPECT_EQ(Recorder().events(), (Events{kShutdownEvent, kLocatorDestroyedEvent}));
    ::dlclose(handle);
}

TEST_F(ServicesLoader, AModuleWithoutTheExportIsRefusedAfterOpening)
{
    void* handle = nullptr;
    orx::IServiceLocator* locator = nullptr;
    ExpectLoaderFailure(
        [&] { CreateRootServiceLocator(&handle, &parent_, &locator, Utf16(kWithoutEntry)); }, 132,
        orx::ePlatformError,
        "Can not load orx services library: can not find symbol: 'orxGetObjectFactory'");
    // The handle is stored before the symbol is looked up, so it is set even though the call
    // threw. Closing it is then up to the caller.
    EXPECT_NE(handle, nullptr) << "the caller gets the handle to close";
    EXPECT_EQ(locator, nullptr);
    EXPECT_TRUE(IsLoaded(kWithoutEntry));
    ::dlclose(handle);
    EXPECT_FALSE(IsLoaded(kWithoutEntry));
}

TEST_F(ServicesLoader, AModuleThatDoesNotServeTheRootLocatorGivesItsResult)
{
    void* handle = nullptr;
    orx::IServiceLocator* locator = nullptr;
    // This module gets past opening and symbol lookup, and the refusal comes from the request for
    // the root locator. The module's own result code is passed on, with an empty message.
    ExpectLoaderFailure(
        [&] { CreateRootServiceLocator(&handle, &parent_, &locator, Utf16(kTestModule)); }, 136,
        orx::eNotImplemented, "");
    EXPECT_NE(handle, nullptr);
    EXPECT_EQ(locator, nullptr);
    ::dlclose(handle);
}

TEST_F(ServicesLoader, ALocatorThatIsNotMadeGivesTheFactorysResult)
{
    // Any success for this id makes the stand-in's construction fail.
    parent_.Fail(orx_test::kRefuseCreationServiceId, orx::sFalse);
    void* handle = nullptr;
    orx::IServiceLocator* locator = nullptr;
    ExpectLoaderFailure(
        [&] { CreateRootServiceLocator(&handle, &parent_, &locator, Utf16(kServicesStandIn)); },
        137, orx::eOutOfMemory, "");
    // Opening the module and getting its factory both worked, so the handle is set while the
    // locator was never made.
    EXPECT_NE(handle, nullptr);
    EXPECT_EQ(locator, nullptr);
    ::dlclose(handle);
}

// Engine construction that fails in the loader unwinds the pair: the module is closed and no
// Shutdown is called, as there is no locator.
TEST_F(ServicesLoader, AFailedLoadClosesTheModuleWhenThePairGoes)
{
    for (const std::string& name : {kWithoutEntry, kTestModule}) {
        {
            // The object is scoped to one round, so its destructor has closed the module by the
            // time IsLoaded is asked. Until then it keeps the handle from the failed load, as the
            // checks inside the block show.
            ServicesModule services;
            EXPECT_THROW(services.Load(&parent_, Utf16(name)), orx::CheckResultFailedException);
            EXPECT_NE(services.module_handle(), nullptr);
            EXPECT_EQ(services.locator(), nullptr);
        }
        EXPECT_FALSE(IsLoaded(name)) << name;
    }
    {
        parent_.Fail(orx_test::kRefuseCreationServiceId, orx::sFalse);
        ServicesModule services;
        EXPECT_THROW(services.Load(&parent_, Utf16(kServicesStandIn)),
                     orx::CheckResultFailedException);
        parent_.Forget(orx_test::kRefuseCreationServiceId);
    }
    EXPECT_FALSE(IsLoaded(kServicesStandIn));
    EXPECT_EQ(Recorder().events(), (Events{kModuleUnloadedEvent}));
}

TEST_F(ServicesLoader, ALocatorWithoutShutdownIsStillReleasedAndTheModuleClosed)
{
    ServicesModule services;
    services.Load(&parent_, Utf16(kServicesWithoutShutdown));
    try {
        // Release needs IShutdown from the locator and this one does not offer it, so the cast
        // throws. The locator and the module must still be given back on the way out.
        services.Release();
        ADD_FAILURE() << "expected BadQueryInterfaceException";
    } catch (const orx::BadQueryInterfaceException& e) {
        EXPECT_EQ(e.GetIid(), orx::IShutdown::interface_id);
        EXPECT_STREQ(e.GetFile(), "query_interface_cast");
        EXPECT_EQ(e.GetLine(), 55);
        // Compared inside the handler, so the events were recorded during Release itself and not
        // by the destructor of the pair later on.
        EXPECT_EQ(Recorder().events(), (Events{kLocatorDestroyedEvent, kModuleUnloadedEvent}))
            << "both happened before the exception left";
    }
    // Both members are reset although Release threw, so the destructor finds nothing left to
    // release a second time.
    EXPECT_EQ(services.locator(), nullptr);
    EXPECT_EQ(services.module_handle(), nullptr);
    EXPECT_FALSE(IsLoaded(kServicesWithoutShutdown));
}

TEST_F(ServicesLoader, DestroyingThePairReleasesWhatItHolds)
{
    {
        // The same module makes Release throw, but here the destructor does the work. The missing
        // IShutdown must not escape from it, and the locator still goes before the module.
        ServicesModule services;
        services.Load(&parent_, Utf16(kServicesWithoutShutdown));
    }
    EXPECT_EQ(Recorder().events(), (Events{kLocatorDestroyedEvent, kModuleUnloadedEvent}));
    EXPECT_FALSE(IsLoaded(kServicesWithoutShutdown));
}

TEST_F(ServicesLoader, LoadingAgainReleasesTheFirstPair)
{
    ServicesModule services;
    services.Load(&parent_, Utf16(kServicesStandIn));
    // The first pair is released even though the second load fails, so a failed reload does not
    // leave the old locator in place.
    EXPECT_THROW(services.Load(&parent_, Utf16(kWithoutEntry)), orx::CheckResultFailedException);
    EXPECT_EQ(Recorder().events(),
              (Events{kShutdownEvent, kLocatorDestroyedEvent, kModuleUnloadedEvent}));
    // The handle of the failed second load is still held by the object, and its destructor closes
    // that module at the end of the test.
    EXPECT_TRUE(IsLoaded(kWithoutEntry));
}

// The services module itself, loaded by its module name as the engine loads it: its root
// locator serves the framework's services and shuts down before the module is closed.
TEST_F(ServicesLoader, TheServicesModuleGivesTheFrameworksRootLocator)
{
    const std::string module = test_paths::kServicesModuleName;
    ServicesModule services;
    // No parent is passed, so the services looked up below do not come from the fixture's locator.
    services.Load(nullptr, Utf16(module));
    ASSERT_NE(services.locator(), nullptr);
    ASSERT_NE(services.module_handle(), nullptr);
    EXPECT_TRUE(IsLoaded(module));
    // QueryInterface returns a counted reference. It is released at once, since one left over
    // would keep the locator alive after its module is closed.
    void* shutdown = nullptr;
    ASSERT_EQ(services.locator()->QueryInterface(orx::IShutdown::interface_id, &shutdown),
              orx::sOk);
    static_cast<orx::IShutdown*>(shutdown)->Release();
    for (const orx::iid_t service_id :
         {orx::IAllocator::service_id, orx::ITracer::service_id, orx::IFactoryRegistry::service_id,
          orx::IServiceRegistry::service_id, orx::IThreadPool::service_id,
          orx::ITimer::service_id}) {
        // Each successful lookup hands over a reference that has to be returned before
        // services.Release() closes the module. IObject is enough for that, whichever service was
        // asked for.
        void* service = nullptr;
        ASSERT_EQ(orx::LookUpService(services.locator(), service_id, &service), orx::sOk)
            << std::hex << service_id;
        static_cast<orx::IObject*>(service)->Release();
    }
    services.Release();
    EXPECT_EQ(services.locator(), nullptr);
    EXPECT_EQ(services.module_handle(), nullptr);
}

// Run by the test "zafsdk_services_module_on_search_path", with a stand-in named
// libqd_service.so on LD_LIBRARY_PATH: the services module is found by its name alone.
TEST(ServicesModuleOnSearchPath, DISABLED_TheServicesModuleIsFoundByName)
{
    // Load without arguments uses the default parent and module name. The DISABLED_ prefix keeps
    // the test out of ordinary runs, where the search path has no such module, so it must be asked
    // for explicitly.
    ServicesModule services;
    services.Load();
    EXPECT_NE(services.locator(), nullptr);
    EXPECT_TRUE(IsLoaded("qd_service"));
    services.Release();
    EXPECT_FALSE(IsLoaded("qd_service"));
}

}  // namespace
