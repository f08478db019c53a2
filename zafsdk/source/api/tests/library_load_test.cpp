// Loading the SDK library builds passive state only: no thread, no open file, no module of the
// system, before the first exported call.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "orx_test/process_state.h"
#include "test_paths.h"

namespace {

// The run-time modules that the SDK loads by name once an engine is made.
const char* const kSystemModules[] = {"libqd_service",  "libnetloom",  "libzaf-loader",
                                      "librepscope",    "libcrateio",  "libnamewire"};

std::set<std::string> Added(const std::set<std::string>& before, const std::set<std::string>& after)
{
    std::set<std::string> added;
    for (const std::string& item : after)
        if (before.count(item) == 0)
            added.insert(item);
    return added;
}

TEST(LibraryLoadTest, LoadingStartsNothingOpensNothingAndLoadsNoModule)
{
    const std::set<int> threads = orx_test::ThreadIds();
    const std::set<int> descriptors = orx_test::OpenDescriptors();
    const std::set<std::string> mapped = orx_test::MappedFiles();

    void* library = dlopen(test_paths::kSdkLibrary, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();

    EXPECT_EQ(orx_test::ThreadIds(), threads);
    EXPECT_EQ(orx_test::OpenDescriptors(), descriptors);
    // The library itself and the system libraries it links (the XML parser), nothing else.
    const std::set<std::string> added = Added(mapped, orx_test::MappedFiles());
    EXPECT_EQ(std::count_if(added.begin(), added.end(),
                            [](const std::string& file) {
                                return file.find("libzafsdk.so") != std::string::npos;
                            }),
              1);
    for (const std::string& file : added)
        EXPECT_TRUE(file.find("libzafsdk.so") != std::string::npos || file.rfind("/lib/", 0) == 0 ||
                    file.rfind("/usr/lib/", 0) == 0)
            << file;
    for (const std::string& file : orx_test::MappedFiles())
        for (const char* module : kSystemModules)
            EXPECT_EQ(file.find(module), std::string::npos) << file;

    // Unloading runs the library's destructors (tables, locks, constants) cleanly.
    EXPECT_EQ(dlclose(library), 0);
    EXPECT_EQ(orx_test::ThreadIds(), threads);
    EXPECT_EQ(orx_test::OpenDescriptors(), descriptors);
}

}  // namespace
