// libzaf-loader-5-7-0.x as the SDK meets it: opened by its file name with dlopen and used only
// through its two exports and the interfaces they hand out.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>

#include "loader_services.h"
#include "orx_test/loaded_module.h"
#include "orx_test/temp_folder.h"
#include "plugin_paths.h"
#include "standins/engine_plugin_probe.h"
#include "test_databases.h"
#include "orx/iobject_factory.h"
#include "orx/objptr.h"
#include "zaf_loader/izaf_loader.h"
#include "zaf_loader/loader_ids.h"
#include "test_paths.h"

namespace {

using loader_test::LoaderServices;
using loader_test::PluginFile;
using loader_test::Utf16;
using namespace zaf_engine;
using namespace zaf_engine::loader;

// Refuses the tracer the first time it is asked for it, then serves it: the loader's
// construction fails, and the failure's trace still finds a tracer.
class TracerLateLocator final : public orx::IServiceLocator {
public:
    // The inner locator is borrowed without a reference, so it has to outlive this object.
    explicit TracerLateLocator(orx::IServiceLocator* inner) : inner_(inner) {}
    std::uint32_t AddRef() override { return ++refs_; }
    std::uint32_t Release() override { return --refs_; }
    // The query goes to the inner locator, so what it hands out is counted there. refs() counts
    // just the references taken on this wrapper itself.
    orx::result_t QueryInterface(orx::iid_t iid, void** out) override
    {
        return inner_->QueryInterface(iid, out);
    }
    orx::result_t GetInterface(orx::iid_t service_id, orx::clsid_t class_id, void** out) override
    {
        // The flag is set before returning, so exactly one request for the tracer fails. Requests
        // for other services pass through and do not use up the refusal.
        if (service_id == orx::ITracer::service_id && !tracer_refused_) {
            tracer_refused_ = true;
            return orx::eNotFound;
        }
        return inner_->GetInterface(service_id, class_id, out);
    }
    std::uint32_t refs() const { return refs_; }

private:
    orx::IServiceLocator* inner_;
    std::atomic<std::uint32_t> refs_{0};
    bool tracer_refused_ = false;
};

class LoaderModuleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(module.loaded()) << module.error();
        // CanUnload answers 0 when nothing of the module is in use and 1 while one of its objects
        // lives. Starting from 0 makes the later checks meaningful.
        ASSERT_EQ(module.CanUnload(), 0);
    }

    void TearDown() override
    {
        // TearDown runs even when an ASSERT in SetUp has failed, so the module may not be loaded
        // here and must not be called in that case.
        if (module.loaded()) {
            EXPECT_EQ(module.CanUnload(), 0) << "an object of the module was left alive";
        }
        EXPECT_EQ(services.allocator.live_blocks(), 0u);
        EXPECT_EQ(services.tracer.refs(), 0u);
        EXPECT_EQ(services.locator.refs(), 0u);
    }

    // The checks are EXPECTs because ASSERT needs a function returning void. On failure the
    // pointer comes back empty, so callers test it before use.
    orx::objptr_t<orx::IObjectFactory> Factory(orx::clsid_t class_id)
    {
        orx::objptr_t<orx::IObjectFactory> factory;
        EXPECT_EQ(module.GetObjectFactory(&services.locator, class_id, factory.Ref()), orx::sOk);
        return factory;
    }

    orx::objptr_t<IZafLoaderV2> LoaderV2()
    {
        orx::objptr_t<IZafLoaderV2> loader;
        auto factory = Factory(kZafLoaderV2ClassId);
        if (factory) {
            EXPECT_EQ(factory->CreateInstance(&services.locator, IZafLoaderV2::interface_id,
                                              reinterpret_cast<void**>(loader.Ref())),
                      orx::sOk);
        }
        // The factory's reference ends with this function. The returned loader alone then keeps
        // the module in use, which lets a test follow its lifetime through CanUnload.
        return loader;
    }

    LoaderServices services;
    orx_test::TempFolder folder;
    // Closed first, before the services it was used with go.
    orx_test::LoadedModule module{test_paths::kLoaderModule};
};

TEST_F(LoaderModuleTest, UnknownClassGivesNotImplementedAndNoFactory)
{
    // Starts as a non-null pointer on purpose: the null found afterwards then proves that the
    // module cleared it on failure. The pointer is not meant to be followed.
    orx::IObjectFactory* factory = reinterpret_cast<orx::IObjectFactory*>(&services);
    EXPECT_EQ(module.GetObjectFactory(&services.locator, 0x12345678, &factory),
              orx::eNotImplemented);
    EXPECT_EQ(factory, nullptr);
}

TEST_F(LoaderModuleTest, FactoryKeepsTheModuleInUseUntilReleased)
{
    for (orx::clsid_t class_id : {kZafLoaderV1ClassId, kZafLoaderV2ClassId}) {
        orx::objptr_t<orx::IObjectFactory> factory = Factory(class_id);
        ASSERT_TRUE(factory);
        EXPECT_EQ(module.CanUnload(), 1);
        void* same = nullptr;
        EXPECT_EQ(factory->QueryInterface(orx::IObjectFactory::interface_id, &same), orx::sOk);
        // The query added a reference of its own. It has to go before the reset below, or the
        // module would still report being in use.
        static_cast<orx::IObject*>(same)->Release();
        factory.reset();
        EXPECT_EQ(module.CanUnload(), 0);
    }
}

TEST_F(LoaderModuleTest, LoaderClassesAnswerOnlyTheirOwnInterface)
{
    const struct {
        orx::clsid_t class_id;
        orx::iid_t own;
        orx::iid_t other;
    } cases[] = {{kZafLoaderV2ClassId, IZafLoaderV2::interface_id, IZafLoader::interface_id},
                 {kZafLoaderV1ClassId, IZafLoader::interface_id, IZafLoaderV2::interface_id}};
    for (const auto& c : cases) {
        auto factory = Factory(c.class_id);
        ASSERT_TRUE(factory);
        // Points at something valid but unrelated, so that a refused creation has to clear it to
        // pass.
        void* object = &services;
        EXPECT_EQ(factory->CreateInstance(&services.locator, c.other, &object),
                  orx::eNoInterface);
        EXPECT_EQ(object, nullptr);
        EXPECT_EQ(module.CanUnload(), 1);  // the factory alone
        // The instance made for the wrong interface must be gone entirely, with no memory left
        // from the loader's allocator.
        EXPECT_EQ(services.allocator.live_blocks(), 0u);

        ASSERT_EQ(factory->CreateInstance(&services.locator, c.own, &object), orx::sOk);
        auto* loader = static_cast<orx::IObject*>(object);
        void* identity = nullptr;
        EXPECT_EQ(loader->QueryInterface(orx::IObject::interface_id, &identity), orx::sOk);
        // Both pointers have to be equal, because callers compare objects through the base
        // interface; two addresses for one loader would look like two loaders.
        EXPECT_EQ(identity, object);
        static_cast<orx::IObject*>(identity)->Release();
        void* other = &services;
        EXPECT_EQ(loader->QueryInterface(c.other, &other), orx::eNoInterface);
        EXPECT_EQ(other, nullptr);
        // This gives back the reference from CreateInstance; the one from the identity query is
        // already gone. With the factory released as well, the module is free to unload.
        loader->Release();
        factory.reset();
        EXPECT_EQ(module.CanUnload(), 0);
    }
}

TEST_F(LoaderModuleTest, LocatorWithoutAServiceMakesNoLoader)
{
    auto factory = Factory(kZafLoaderV2ClassId);
    ASSERT_TRUE(factory);

    services.locator.Fail(orx::IAllocator::service_id, orx::eNotFound);
    void* loader = &services;
    EXPECT_EQ(factory->CreateInstance(&services.locator, IZafLoaderV2::interface_id, &loader),
              orx::eNotFound);
    // Puts the allocator back in place of the failure, so the next creation gets past it and stops
    // at the tracer instead.
    services.locator.Provide(orx::IAllocator::service_id, &services.allocator);

    // The tracer is missing while the loader is made: the locator's code comes back, traced
    // through the tracer the locator then serves.
    TracerLateLocator late(&services.locator);
    loader = &services;
    EXPECT_EQ(factory->CreateInstance(&late, IZafLoaderV2::interface_id, &loader),
              orx::eNotFound);
    // One failed construction gives exactly one error line. The first creation, which failed on
    // the allocator, is covered by the count too, so it must not have traced an error.
    const auto lines = services.LinesAt(orx::kTraceError);
    ASSERT_EQ(lines.size(), 1u);
    // rfind with position 0 tests for a prefix; the exception's own text after the colon is left
    // open.
    EXPECT_EQ(lines[0].rfind("Exception during object construction: ", 0), 0u) << lines[0];
    EXPECT_EQ(services.allocator.live_blocks(), 0u);
    // The locator lives on the stack, so a reference kept by the half-made loader would later
    // point at a dead object.
    EXPECT_EQ(late.refs(), 0u);
    factory.reset();
    EXPECT_EQ(module.CanUnload(), 0);
}

TEST_F(LoaderModuleTest, SetLogLevelDecidesWhichEngineLibraryRecordsReachTheTracer)
{
    auto loader = LoaderV2();
    ASSERT_TRUE(loader);
    // An update folder without a plugin list: the engine library logs its failure at the error
    // level, and the loader traces its own lines in any case.
    const std::u16string update = Utf16(folder.path()), temp = Utf16(folder.path());
    const PluginUpdateArgs args{update.c_str(), temp.c_str()};
    const std::string library_line = "Error when try unsqueeze (" + folder.path() +
                                     "/ubllist_nix.set.dpx)";
    // Levels 3 and 6 let the library's error record through, 0 and 1 hold it back. The order goes
    // up and down again, so a level that could just be raised, or was taken once at the start,
    // would fail.
    const struct {
        std::uint32_t level;
        bool library_line_traced;
    } cases[] = {{0, false}, {6, true}, {3, true}, {1, false}};
    for (const auto& c : cases) {
        services.tracer.clear();
        EXPECT_EQ(loader->SetLogLevel(c.level), kLoaderSuccess);
        IZafObjectHolder<IZAFEngineCompiler>* holder = nullptr;
        EXPECT_EQ(loader->CreateZafEngineObjectHolderEx(&args, &holder),
                  LoaderFailure(3));
        // The library's record depends on the level, but the loader's own line, checked next, has
        // to appear in all four cases.
        EXPECT_EQ(services.Traced(orx::kTraceError, library_line), c.library_line_traced)
            << c.level << "\n" << services.tracer.joined();
        EXPECT_TRUE(services.Traced(orx::kTraceError,
                                    "Error while extracting information from update"));
    }
    // The last case left the level at 1; this puts it back to 3, one of the levels at which the
    // library's errors are traced.
    loader->SetLogLevel(3);
}

TEST_F(LoaderModuleTest, HoldersOfTheSlotsTheSdkUsesWorkOverTheStandInPlugin)
{
    auto loader = LoaderV2();
    ASSERT_TRUE(loader);
    // Databases as the database tool makes them: the plugin folder recorded in the base file.
    const std::string base = folder.File("base.fsh");
    ASSERT_TRUE(loader_test::RunMkbases({"base", base, "--plugin", "loader:libengine_plugin.so",
                                         "--working-dir", test_paths::kEnginePluginDir}));
    const std::u16string base16 = Utf16(base);
    const PluginBaseArgs base_args{base16.c_str(), nullptr};

    IZafObjectHolder<zaf_engine550::IZAFEngine>* engine = nullptr;
    ASSERT_EQ(loader->CreateEngine550Holder(&base_args, &engine), kLoaderSuccess);
    IZafObjectHolder<zaf_engine554::IZAFLemnis>* lemnis = nullptr;
    ASSERT_EQ(loader->CreateLemnis554Holder(&base_args, &lemnis), kLoaderSuccess);

    const std::string update = folder.File("update");
    const std::string temp = folder.File("temp");
    std::filesystem::create_directory(update);
    std::filesystem::create_directory(temp);
    ASSERT_TRUE(loader_test::RunMkbases(
        {"update", update, "--plugin", "loader:" + PluginFile("engine_plugin")}));
    const std::u16string update16 = Utf16(update), temp16 = Utf16(temp);
    // The update path loads a copy of the plugin from the temp folder, while the two base-file
    // holders use the plugin's own folder. The checks at the end therefore look for both files.
    const PluginUpdateArgs update_args{update16.c_str(), temp16.c_str()};
    IZafObjectHolder<IZAFEngineCompiler>* compiler = nullptr;
    ASSERT_EQ(loader->CreateZafEngineObjectHolderEx(&update_args, &compiler), kLoaderSuccess);

    // Through the holders the plugin objects answer, and they use the callback table.
    for (orx::IObject* plugin : {static_cast<orx::IObject*>(engine->Get()),
                                 static_cast<orx::IObject*>(lemnis->Get()),
                                 static_cast<orx::IObject*>(compiler->Get())}) {
        void* probe = nullptr;
        ASSERT_EQ(plugin->QueryInterface(standins::IEnginePluginProbe::interface_id, &probe),
                  orx::sOk);
        auto* p = static_cast<standins::IEnginePluginProbe*>(probe);
        // Each plugin object has to know this very loader as its parent, whichever database and
        // slot it came from.
        EXPECT_EQ(p->Parent(), static_cast<orx::IObject*>(loader.get()));
        EXPECT_NE(p->CallbackTable(), nullptr);
        EXPECT_TRUE(p->UseTableAllocator(16));
        // The number 5 passed through the callback table arrives at the tracer as kTraceInfo,
        // which the check after the loop looks for.
        EXPECT_TRUE(p->TraceThroughTable(5, "plugin at work"));
        p->Release();
    }
    EXPECT_TRUE(services.Traced(orx::kTraceInfo, "plugin at work"));

    loader.reset();  // the holders keep the loader
    // With the test's own loader reference gone, the module is still in use because of the three
    // holders. They are raw pointers, so each needs its own Release.
    EXPECT_EQ(module.CanUnload(), 1);
    engine->Release();
    lemnis->Release();
    // The compiler holder is still alive, so at least one of the two library files has to be
    // loaded; releasing the others must not have unloaded its code.
    EXPECT_TRUE(loader_test::IsLoaded(PluginFile("engine_plugin")) ||
                loader_test::IsLoaded(temp + "/libengine_plugin.so"));
    // This is the last reference in the chain. Releasing it has to bring down the loader and both
    // copies of the plugin, as the checks that follow show.
    compiler->Release();
    EXPECT_EQ(module.CanUnload(), 0);
    EXPECT_FALSE(loader_test::IsLoaded(PluginFile("engine_plugin")));
    EXPECT_FALSE(loader_test::IsLoaded(temp + "/libengine_plugin.so"));
}

}  // namespace
