// A loader of either class made in the test's process, with its services and a folder of test
// databases; and helpers over the stand-in plugin objects it hands out.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine_callbacks.h"
#include "loader_services.h"
#include "orx/object.h"
#include "orx_test/temp_folder.h"
#include "plugin_paths.h"
#include "standins/engine_plugin_probe.h"
#include "test_databases.h"
#include "zaf_loader.h"
#include "test_paths.h"

namespace loader_test {

inline standins::IEnginePluginProbe* ProbeOf(orx::IObject* object)
{
    void* probe = nullptr;
    EXPECT_EQ(object->QueryInterface(standins::IEnginePluginProbe::interface_id, &probe),
              orx::sOk);
    if (probe)
        static_cast<standins::IEnginePluginProbe*>(probe)->Release();
    return static_cast<standins::IEnginePluginProbe*>(probe);
}

template <class Loader>
class LoaderFixture : public ::testing::Test {
protected:
    using LiveLoader = orx::Object<Loader, orx::LocatorObjectFactory>;

    void SetUp() override
    {
        ASSERT_EQ(zaf_engine::LoaderCount(), 0u);
        ASSERT_EQ(orx::LocatorObjectFactory::Create<Loader>(&services.locator, &loader),
                  orx::sOk);
    }

    void TearDown() override
    {
        if (loader)
            ReleaseLoader();
        EXPECT_EQ(zaf_engine::LoaderCount(), 0u);
        EXPECT_EQ(services.allocator.live_blocks(), 0u);
        EXPECT_EQ(services.locator.refs(), 0u);
        EXPECT_EQ(services.tracer.refs(), 0u);
    }

    void ReleaseLoader()
    {
        loader->Release();
        loader = nullptr;
    }

    // A base file, made by the database tool, whose plugin list names the stand-in `variant`
    // as the loader library.
    std::u16string BaseNaming(const std::string& variant)
    {
        const std::string path = folder.File("base" + std::to_string(++files_) + ".fsh");
        EXPECT_TRUE(RunMkbases({"base", path, "--plugin", "loader:lib" + variant + ".so"}));
        return Utf16(path);
    }

    std::u16string Base(const Bytes& list)
    {
        const std::string path = folder.File("base" + std::to_string(++files_) + ".fsh");
        WriteBaseFile(path, list);
        return Utf16(path);
    }

    // An update folder, made by the database tool, with the stand-in `variant` squeezed as
    // "engine.sqz" under its own file name and the plugin list naming it.
    std::string UpdateNaming(const std::string& variant)
    {
        const std::string update = NewFolder("update");
        EXPECT_TRUE(RunMkbases(
            {"update", update, "--plugin", "loader:" + PluginFile(variant) + ":engine.sqz"}));
        return update;
    }

    std::string NewFolder(const std::string& name)
    {
        const std::string path = folder.File(name + std::to_string(++files_));
        EXPECT_TRUE(std::filesystem::create_directory(path)) << path;
        return path;
    }

    const std::u16string plugin_dir = Utf16(test_paths::kEnginePluginDir);
    LoaderServices services;
    orx_test::TempFolder folder;
    LiveLoader* loader = nullptr;

private:
    int files_ = 0;
};

}  // namespace loader_test
