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

template <class Item>
std::set<Item> Added(const std::set<Item>& before, const std::set<Item>& after)
{
    std::set<Item> added;
    for (const Item& item : after)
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

    // A thread of an earlier test may still be ending: only a new one counts.
    EXPECT_TRUE(Added(threads, orx_test::ThreadIds()).empty());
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
    EXPECT_TRUE(Added(threads, orx_test::ThreadIds()).empty());
    EXPECT_EQ(orx_test::OpenDescriptors(), descriptors);
}

}  // namespace
