// Plugin libraries turned into plugin objects and given back: exports, the parent, the callback
// table, the plugin table, and when libraries are closed.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "ZUtils/zaf_error.h"
#include "loader_services.h"
#include "orx/interface_list.h"
#include "orx/object.h"
#include "orx_test/counted_object.h"
#include "orx_test/temp_folder.h"
#include "plugin_paths.h"
#include "standins/engine_plugin_probe.h"
#include "zaf_loader/loader_ids.h"
#include "zaf_loader_base.h"

namespace {

using loader_test::IsLoaded;
using loader_test::LoaderServices;
using loader_test::PluginFile;
using loader_test::PluginPath;
using namespace zaf_engine;
using namespace zaf_engine::loader;
using standins::IEnginePluginProbe;

// An interface of the test's own gives the loader an orx::IObject to pass to plugins as their
// parent. The destructor is protected because the object's lifetime runs through Release, so
// deleting through this pointer does not compile.
class ITestLoader : public orx::IObject {
public:
    static constexpr orx::iid_t interface_id = 0x7E57100D;

protected:
    ~ITestLoader() = default;
};

// The plugin-library operations of the loader base, in a loader of the test's own.
class TestLoader : public ITestLoader, public CZafLoaderBase {
public:
    using Interfaces = orx::InterfaceList<ITestLoader>;
    using CreationPolicy = orx::LocatorObjectFactory;

protected:
    // The ITestLoader pointer passed here is the one LoadPlugin later hands to a plugin's
    // set-parent export, so the tests compare Parent() against the same cast.
    explicit TestLoader(orx::IServiceLocator* locator)
        : CZafLoaderBase(locator, static_cast<ITestLoader*>(this))
    {
    }
    ~TestLoader() = default;
};

using LiveLoader = orx::Object<TestLoader, orx::LocatorObjectFactory>;

// Returns a borrowed pointer: the reference that QueryInterface adds is dropped again at once,
// which leaves the reference counts the tests check unchanged. The result is good only while the
// caller still holds the object.
IEnginePluginProbe* ProbeOf(orx::IObject* object)
{
    void* probe = nullptr;
    EXPECT_EQ(object->QueryInterface(IEnginePluginProbe::interface_id, &probe), orx::sOk);
    static_cast<IEnginePluginProbe*>(probe)->Release();
    return static_cast<IEnginePluginProbe*>(probe);
}

// Each test gets a new loader on its own set of services, and TearDown then checks that nothing of
// the loader is left.
class PluginLibraryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(orx::LocatorObjectFactory::Create<TestLoader>(&services.locator, &loader),
                  orx::sOk);
    }

    // The loader has to be released before the counts are read, since it holds references and
    // memory from the services while it lives. A reference or block still counted afterwards makes
    // the test fail, even when its own expectations held.
    void TearDown() override
    {
        // Null when SetUp could not create the loader.
        if (loader)
            loader->Release();
        EXPECT_EQ(LoaderCount(), 0u);
        EXPECT_EQ(services.allocator.live_blocks(), 0u);
        EXPECT_EQ(services.locator.refs(), 0u);
        EXPECT_EQ(services.tracer.refs(), 0u);
    }

    // The UTF-16 path is a temporary that lives until the end of the full expression, so its
    // c_str() stays valid for the whole call.
    orx::result_t Create(const std::string& variant, orx::IObject** out,
                         orx::clsid_t class_id = kEngineClassId)
    {
        return loader->CreateDllInstance(PluginPath(variant).c_str(), class_id, out);
    }

    // Clearing the pointer keeps TearDown from releasing the loader a second time. A test calls
    // this to see what the loader's destructor does.
    void DestroyLoader()
    {
        loader->Release();
        loader = nullptr;
    }

    LoaderServices services;
    LiveLoader* loader = nullptr;
};

TEST_F(PluginLibraryTest, PluginObjectGetsParentAndCallbackTable)
{
    orx::IObject* object = nullptr;
    // Asks for another class than the default of Create, so that the ClassId check below shows
    // that the id reaches the plugin's factory.
    ASSERT_EQ(Create("engine_plugin", &object, kLemnisClassId), kLoaderSuccess);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(loader->PluginEntryCount(), 1u);
    IEnginePluginProbe* probe = ProbeOf(object);
    EXPECT_EQ(probe->ClassId(), kLemnisClassId);
    EXPECT_EQ(probe->Parent(), static_cast<ITestLoader*>(loader));
    EXPECT_EQ(probe->References(), 1u);  // the caller's; the table entry holds none
    ASSERT_NE(loader->callback_table(), nullptr);
    EXPECT_EQ(probe->CallbackTable(), loader->callback_table());

    // The table's address lies in the word after the vtable pointer of the table interface.
    void* receiver = nullptr;
    ASSERT_EQ(object->QueryInterface(IEngineCallbackTableReceiver::interface_id, &receiver),
              orx::sOk);
    EXPECT_EQ(static_cast<void**>(receiver)[1], loader->callback_table());
    static_cast<orx::IObject*>(receiver)->Release();

    EXPECT_TRUE(services.Traced(orx::kTraceDebug, "Loading library: " + PluginFile("engine_plugin")));
    EXPECT_EQ(loader->DestroyObject(object), kLoaderSuccess);
}

TEST_F(PluginLibraryTest, PluginAllocatesAndTracesThroughTheTable)
{
    orx::IObject* object = nullptr;
    ASSERT_EQ(Create("engine_plugin", &object), kLoaderSuccess);
    // Loading the plugin allocates as well, so the count is taken after it and only the difference
    // is checked. The reallocation count below is absolute and therefore also requires that
    // creation made none.
    const int allocs = services.allocator.allocs();
    EXPECT_TRUE(ProbeOf(object)->UseTableAllocator(32));
    EXPECT_EQ(services.allocator.allocs(), allocs + 1);
    EXPECT_EQ(services.allocator.reallocs(), 1);
    // Level 3 given to the table has to arrive at the tracer as kTraceWarning.
    EXPECT_TRUE(ProbeOf(object)->TraceThroughTable(3, "plugin warning"));
    EXPECT_TRUE(services.Traced(orx::kTraceWarning, "plugin warning"));
    EXPECT_EQ(loader->DestroyObject(object), kLoaderSuccess);
}

TEST_F(PluginLibraryTest, ObjectWithoutTheTableInterfaceIsRecordedAllTheSame)
{
    orx::IObject* object = nullptr;
    // LoadPlugin sets the parent and appends the table entry before it asks for the table
    // interface, and it ignores a refusal there. Creation thus succeeds and only the callback
    // table stays null.
    ASSERT_EQ(Create("engine_plugin_no_table", &object), kLoaderSuccess);
    EXPECT_EQ(loader->PluginEntryCount(), 1u);
    EXPECT_EQ(ProbeOf(object)->CallbackTable(), nullptr);
    EXPECT_EQ(ProbeOf(object)->Parent(), static_cast<ITestLoader*>(loader));
    EXPECT_EQ(loader->DestroyObject(object), kLoaderSuccess);
    EXPECT_FALSE(IsLoaded(PluginFile("engine_plugin_no_table")));
}

TEST_F(PluginLibraryTest, LibrariesThatCannotServeGiveTheirFailureAndAreClosed)
{
    // The cases follow the order of steps in LoadPlugin. A missing factory or parent export gives
    // kLibraryUnusable, the next three pass the plugin's own failure code through unchanged, and a
    // file that does not exist fails in the open itself.
    const struct {
        const char* variant;
        orx::result_t expected;
    } cases[] = {
        {"engine_plugin_no_factory", LoaderFailure(kLibraryUnusable)},
        {"engine_plugin_no_parent", LoaderFailure(kLibraryUnusable)},
        {"engine_plugin_failing_factory", standins::kFactoryExportFailure},
        {"engine_plugin_failing_create", standins::kCreateInstanceFailure},
        {"engine_plugin_failing_parent", standins::kSetParentFailure},
        {"no_such_plugin", orx::ePlatformError},
    };
    for (const auto& c : cases) {
        // Without clearing, a trace line of an earlier case would still be in the tracer during
        // this one.
        services.tracer.clear();
        orx::IObject* object = nullptr;
        EXPECT_EQ(Create(c.variant, &object), c.expected) << c.variant;
        EXPECT_EQ(object, nullptr) << c.variant;
        // An entry is appended only after the parent was accepted, so a failure at any earlier
        // step leaves the table empty, and the library record closes its handle as LoadPlugin
        // returns.
        EXPECT_EQ(loader->PluginEntryCount(), 0u) << c.variant;
        EXPECT_FALSE(IsLoaded(PluginFile(c.variant))) << c.variant;
        // Expected even for no_such_plugin, because the line is traced before the result of the
        // open is looked at.
        EXPECT_TRUE(services.Traced(orx::kTraceDebug, "Loading library: " + PluginFile(c.variant)))
            << c.variant;
    }
}

TEST_F(PluginLibraryTest, NullPathOrOutIsAnInvalidArgument)
{
    // The arguments are checked before any library is opened, which is why the tracer must have no
    // lines at the end.
    orx::IObject* object = nullptr;
    EXPECT_EQ(loader->CreateDllInstance(nullptr, kEngineClassId, &object),
              LoaderFailure(ZAF_ERROR_INVALID_ARGUMENT));
    EXPECT_EQ(loader->CreateDllInstance(PluginPath("engine_plugin").c_str(), kEngineClassId,
                                        nullptr),
              LoaderFailure(ZAF_ERROR_INVALID_ARGUMENT));
    EXPECT_EQ(loader->DestroyObject(nullptr), LoaderFailure(ZAF_ERROR_INVALID_ARGUMENT));
    EXPECT_EQ(loader->DestroyDllInstance(nullptr), LoaderFailure(ZAF_ERROR_INVALID_ARGUMENT));
    EXPECT_TRUE(services.tracer.lines().empty());
}

TEST_F(PluginLibraryTest, PathOutsideTheBasicPlaneOpensUnderItsFourByteSpelling)
{
    orx_test::TempFolder folder;
    // F0 9F 98 80 is the UTF-8 form of U+1F600. In the UTF-16 argument the same character is the
    // surrogate pair D83D DE00, which has to be joined into one code point before it is encoded.
    // Converting each half alone would give six bytes and a file name that does not exist.
    const std::string file = folder.File("plugin_\xF0\x9F\x98\x80.so");
    std::filesystem::copy_file(PluginFile("engine_plugin"), file);
    const std::u16string path = loader_test::Utf16(folder.path()) + u"/plugin_\U0001F600.so";
    orx::IObject* object = nullptr;
    ASSERT_EQ(loader->CreateDllInstance(path.c_str(), kEngineClassId, &object), kLoaderSuccess);
    EXPECT_TRUE(IsLoaded(file));
    EXPECT_TRUE(services.Traced(orx::kTraceDebug, "Loading library: " + file));
    EXPECT_EQ(loader->DestroyObject(object), kLoaderSuccess);
    EXPECT_FALSE(IsLoaded(file));
}

TEST_F(PluginLibraryTest, GivingBackClosesTheLibraryOnlyWhenThePluginAllows)
{
    // GiveBack closes a library only if its can-unload export exists and returns 0. A missing
    // export counts as a refusal, and the entry then stays in the table without an object.
    const struct {
        const char* variant;
        bool closed_at_once;
    } cases[] = {
        {"engine_plugin", true},
        {"engine_plugin_never_unloads", false},
        {"engine_plugin_no_can_unload", false},
    };
    for (const auto& c : cases) {
        orx::IObject* object = nullptr;
        ASSERT_EQ(Create(c.variant, &object), kLoaderSuccess) << c.variant;
        EXPECT_EQ(loader->DestroyObject(object), kLoaderSuccess) << c.variant;
        EXPECT_EQ(IsLoaded(PluginFile(c.variant)), !c.closed_at_once) << c.variant;
        EXPECT_EQ(loader->PluginEntryCount(), c.closed_at_once ? 0u : 1u) << c.variant;
        // The loader's destruction closes what stayed open.
        DestroyLoader();
        EXPECT_FALSE(IsLoaded(PluginFile(c.variant))) << c.variant;
        // The next case, or TearDown after the last one, needs a loader again.
        ASSERT_EQ(orx::LocatorObjectFactory::Create<TestLoader>(&services.locator, &loader),
                  orx::sOk);
    }
}

TEST_F(PluginLibraryTest, LoaderDestructionReleasesObjectsNotGivenBack)
{
    // The test's own open keeps the code of the object alive after the loader closed its open.
    void* own_open = dlopen(PluginFile("engine_plugin").c_str(), RTLD_NOW);
    ASSERT_NE(own_open, nullptr);
    orx::IObject* object = nullptr;
    ASSERT_EQ(Create("engine_plugin", &object), kLoaderSuccess);
    object->AddRef();  // a reference of the test's, to watch the loader drop the caller's
    IEnginePluginProbe* probe = ProbeOf(object);
    EXPECT_EQ(probe->References(), 2u);
    // The destructor drops the one reference that counts as the caller's, so 2 becomes 1, and then
    // closes the loader's open. The probe can still be asked only because own_open keeps the
    // library mapped.
    DestroyLoader();
    EXPECT_EQ(probe->References(), 1u);
    // The last release runs code of the plugin, so it has to come before dlclose.
    object->Release();
    dlclose(own_open);
    EXPECT_FALSE(IsLoaded(PluginFile("engine_plugin")));
}

// dlopen of a file already loaded returns the same library with its count raised, so each entry
// owns one open of its own. The counts go 2 after creating, 2 after the first give-back and 1
// after the second. The remaining open is closed by the loader's destructor.
TEST_F(PluginLibraryTest, SameFileTwiceGivesTwoEntriesEachWithItsOwnOpen)
{
    orx::IObject* first = nullptr;
    orx::IObject* second = nullptr;
    ASSERT_EQ(Create("engine_plugin", &first), kLoaderSuccess);
    ASSERT_EQ(Create("engine_plugin", &second), kLoaderSuccess);
    EXPECT_EQ(loader->PluginEntryCount(), 2u);
    // The second object is alive, so the plugin keeps the first entry's open.
    EXPECT_EQ(loader->DestroyObject(first), kLoaderSuccess);
    EXPECT_EQ(loader->PluginEntryCount(), 2u);
    // Now the plugin allows it: the second entry's open is closed, the first one's stays.
    EXPECT_EQ(loader->DestroyObject(second), kLoaderSuccess);
    EXPECT_EQ(loader->PluginEntryCount(), 1u);
    EXPECT_TRUE(IsLoaded(PluginFile("engine_plugin")));
    DestroyLoader();
    EXPECT_FALSE(IsLoaded(PluginFile("engine_plugin")));
}

TEST_F(PluginLibraryTest, ObjectNotMadeByTheLoaderIsReleasedOnceAndRefused)
{
    orx_test::CountedObject stranger;
    // Two references make it visible that the loader drops exactly one: 2 becomes 1 although the
    // call reports a failure.
    stranger.AddRef();
    stranger.AddRef();
    EXPECT_EQ(loader->DestroyObject(&stranger), LoaderFailure(kObjectNotFromLoader));
    EXPECT_EQ(stranger.refs(), 1u);
    stranger.Release();
}

TEST_F(PluginLibraryTest, ObjectGivenBackThroughAnotherInterfaceIsFoundByIdentity)
{
    orx::IObject* object = nullptr;
    ASSERT_EQ(Create("engine_plugin", &object), kLoaderSuccess);
    void* engine = nullptr;
    // The query adds a reference, so the object has two until the release below brings it back to
    // one, which DestroyObject then takes.
    ASSERT_EQ(object->QueryInterface(zaf_engine550::IZAFEngine::interface_id, &engine),
              orx::sOk);
    // The table stores the orx::IObject pointer. Since this one differs from it, the entry can be
    // found only by asking the object for its identity.
    ASSERT_NE(engine, static_cast<void*>(object));
    object->Release();  // the engine interface now carries the caller's reference
    EXPECT_EQ(loader->DestroyObject(static_cast<orx::IObject*>(engine)), kLoaderSuccess);
    EXPECT_EQ(loader->PluginEntryCount(), 0u);
    EXPECT_FALSE(IsLoaded(PluginFile("engine_plugin")));
}

TEST_F(PluginLibraryTest, ThreadsCreatingAndGivingBackKeepTheTableConsistent)
{
    // Each thread keeps a few objects out and gives them back in another order than it made
    // them, so that entries are appended, cleared and removed on both threads at once.
    constexpr int kThreads = 4;
    constexpr int kRounds = 150;
    constexpr int kBatch = 3;
    // The threads only count their failures; the expectation is checked once after they have all
    // been joined.
    std::atomic<int> failures{0};
    auto work = [&] {
        for (int i = 0; i < kRounds; ++i) {
            orx::IObject* objects[kBatch] = {};
            for (orx::IObject*& object : objects)
                if (Create("engine_plugin", &object) != kLoaderSuccess)
                    ++failures;
            // Gives back last to first. A creation that failed left its pointer null and was
            // counted already, so it is skipped here.
            for (int k = kBatch - 1; k >= 0; --k)
                if (objects[k] && loader->DestroyObject(objects[k]) != kLoaderSuccess)
                    ++failures;
        }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back(work);
    // The loader must not be destroyed while a thread is still inside one of its calls, so every
    // thread ends first.
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
    // Every entry is either gone or kept with a given-back object; none holds an object.
    const std::size_t kept = loader->PluginEntryCount();
    // Only an upper bound can be checked, because an entry stays whenever the plugin refuses to
    // unload at that moment, and that depends on timing. The bound is one entry for each creation,
    // 4 * 150 * 3 = 1800.
    EXPECT_LE(kept, static_cast<std::size_t>(kThreads * kRounds * kBatch));
    // Closes the opens of all entries that were kept, however many there are.
    DestroyLoader();
    EXPECT_FALSE(IsLoaded(PluginFile("engine_plugin")));
}

}  // namespace
