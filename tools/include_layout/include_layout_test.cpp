// The source tree's includes against the rules of its layout, and the rules themselves on a small
// tree of their own that breaks each of them.
#include "include_layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "orx_test/temp_folder.h"
#include "test_paths.h"

namespace {

namespace fs = std::filesystem;
using include_layout::Include;
using Lines = std::vector<std::string>;

// Reads the tree once, before the first test of the suite, as the tests only look at the result.
// They share this one static list, so a test that changed it would change what the later ones see.
class SourceTreeTest : public testing::Test {
protected:
    static void SetUpTestSuite() { includes = include_layout::ReadIncludes(test_paths::kSourceRoot); }
    static inline std::vector<Include> includes;
};

// Guards the three tests below: a rule that is given no includes has nothing to report, so a
// reading that came back empty would let them pass. When one of these sample files is moved or
// renamed, its entry has to follow.
TEST_F(SourceTreeTest, IncludesAreReadFromEveryPartOfTheTree)
{
    // A few that the tree has had for long, found through each kind of place.
    const Include expected[] = {
        {"orx/source/system/spin_lock.cpp", "include/orx/spin_lock.h"},
        {"zafsdk/source/engine.cpp", "zafsdk/source/engine.h"},
        {"netloom/source/url_normalizer/url_normalizer.cpp", "netloom/source/class_switches.h"},
    };
    for (const Include& include : expected) {
        // Include has no equality operator, so both fields are compared by hand.
        EXPECT_NE(std::find_if(includes.begin(), includes.end(),
                               [&](const Include& found) {
                                   return found.from == include.from && found.to == include.to;
                               }),
                  includes.end())
            << include.from << " -> " << include.to;
    }
}

TEST_F(SourceTreeTest, NothingOutsideTheSdkIncludesItsSources)
{
    // Comparing with an empty list, rather than asking whether the answer is empty, makes a
    // failure print the offending includes.
    EXPECT_EQ(include_layout::IncludesOfSdkSourcesFromOutside(includes), Lines());
}

TEST_F(SourceTreeTest, DeliverablesReachEachOtherOnlyThroughPublicHeaders)
{
    EXPECT_EQ(include_layout::IncludesOfOtherDeliverablesSources(includes), Lines());
}

TEST_F(SourceTreeTest, TheSdkFoldersIncludeEachOtherWithoutCircles)
{
    EXPECT_EQ(include_layout::SdkFolderCircles(includes), Lines());
}

// A tree that breaks every rule once, beside includes that keep them.
class SmallTreeTest : public testing::Test {
protected:
    // Runs before each test, so each one gets a tree of its own. Every file has to be written
    // before ReadIncludes is called, since an include whose target does not exist is left out.
    void SetUp() override
    {
        Write("include/orx/object.h", "");
        Write("repscope/include/repscope/engine.h", "");
        // The first include is found through the public folder include/. The second has blanks
        // around its #, which the preprocessor allows, and breaks two rules at once: it reaches a
        // source of the SDK and a source of another deliverable.
        Write("repscope/engine/reputation_engine.h",
              "#pragma once\n#include \"orx/object.h\"\n  #  include \"zafsdk/source/core.h\"\n");
        // Only the second include breaks a rule. The first leads to a public folder although it is
        // spelled from the root, and the third to the shared libraries. The last three lines must
        // not show up in the list at all.
        Write("netloom/source/client.cpp",
              "#include \"repscope/include/repscope/engine.h\"\n"
              "#include \"repscope/engine/reputation_engine.h\"\n"
              "#include \"as_engine/lib/ZUtils/squeeze.h\"\n"
              "#include \"generated_by_the_build.h\"\n"
              "#include <vector>\n"
              "// #include \"repscope/engine/commented_out.h\"\n");
        Write("as_engine/lib/ZUtils/squeeze.h", "");
        Write("netloom/source/tests/client_test.cpp",
              "#include \"crateio/tests/fixtures/squeeze_fixture.h\"\n"
              "#include \"crateio/source/packed_file.h\"\n"
              "#include \"standins/scan_engine/standin_files.h\"\n");
        Write("crateio/tests/fixtures/squeeze_fixture.h", "");
        Write("crateio/source/packed_file.h", "");
        Write("standins/scan_engine/standin_files.h", "#include \"zafsdk/source/sub/check.h\"\n");
        // One half of the circle: zafsdk/source reaches zafsdk/source/sub here, and check.h leads
        // back. local.h lies in the same folder as core.h, so it links no two folders.
        Write("zafsdk/source/core.h", "#include \"zafsdk/source/sub/check.h\"\n#include \"local.h\"\n");
        Write("zafsdk/source/local.h", "");
        // The path ../core.h has to come out as zafsdk/source/core.h, the form in which the
        // expected lines name the file.
        Write("zafsdk/source/sub/check.h",
              "#include \"../core.h\"\n#include \"zafsdk/source/common/shared.h\"\n");
        Write("zafsdk/source/common/shared.h", "");
        // Leads into the circle from a folder that nothing includes, so it is not part of it. The
        // folder common is the opposite case: it is reached from the circle but leads nowhere.
        Write("zafsdk/source/api/calls.cpp", "#include \"zafsdk/source/core.h\"\n");
        // Build trees and hidden folders hold no sources of the tree.
        Write("build/zafsdk/source/unity.cpp", "#include \"repscope/engine/reputation_engine.h\"\n");
        Write("out/zafsdk/source/unity.cpp", "#include \"repscope/engine/reputation_engine.h\"\n");
        // CMake writes this file at the top of a build tree, which marks out/ as one. The folder
        // build/ has none here and must be skipped all the same.
        Write("out/CMakeCache.txt", "");
        Write(".cache/zafsdk/source/copy.cpp", "#include \"repscope/engine/reputation_engine.h\"\n");
        includes = include_layout::ReadIncludes(folder.path());
    }

    // The name must be relative, because joining an absolute path would replace the temporary
    // folder. The stream is closed at the end of its statement, so the content is written out
    // before ReadIncludes opens the file.
    void Write(const std::string& name, const std::string& content)
    {
        const fs::path path = fs::path(folder.path()) / name;
        fs::create_directories(path.parent_path());
        std::ofstream(path) << content;
    }

    orx_test::TempFolder folder;
    std::vector<Include> includes;
};

TEST_F(SmallTreeTest, IncludesAreFoundBesideTheFileInPublicFoldersAndFromTheRoot)
{
    std::vector<std::string> found;
    for (const Include& include : includes)
        found.push_back(include.from + " -> " + include.to);
    // The order of the includes is not part of this check, so they are sorted; the expected lines
    // must be kept in sorted order too.
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (Lines{
                         "netloom/source/client.cpp -> as_engine/lib/ZUtils/squeeze.h",
                         "netloom/source/client.cpp -> repscope/engine/reputation_engine.h",
                         "netloom/source/client.cpp -> repscope/include/repscope/engine.h",
                         "netloom/source/tests/client_test.cpp -> crateio/source/packed_file.h",
                         "netloom/source/tests/client_test.cpp -> crateio/tests/fixtures/squeeze_fixture.h",
                         "netloom/source/tests/client_test.cpp -> standins/scan_engine/standin_files.h",
                         "repscope/engine/reputation_engine.h -> include/orx/object.h",
                         "repscope/engine/reputation_engine.h -> zafsdk/source/core.h",
                         "standins/scan_engine/standin_files.h -> zafsdk/source/sub/check.h",
                         "zafsdk/source/api/calls.cpp -> zafsdk/source/core.h",
                         "zafsdk/source/core.h -> zafsdk/source/local.h",
                         "zafsdk/source/core.h -> zafsdk/source/sub/check.h",
                         "zafsdk/source/sub/check.h -> zafsdk/source/common/shared.h",
                         "zafsdk/source/sub/check.h -> zafsdk/source/core.h",
                     }));
}

// The answers are compared as returned, without sorting, so the order of the lines counts here.
TEST_F(SmallTreeTest, EachRuleNamesTheIncludesThatBreakIt)
{
    EXPECT_EQ(include_layout::IncludesOfSdkSourcesFromOutside(includes),
              (Lines{"repscope/engine/reputation_engine.h -> zafsdk/source/core.h",
                     "standins/scan_engine/standin_files.h -> zafsdk/source/sub/check.h"}));
    // The include made by standins/ breaks the rule above but must not appear under this one.
    EXPECT_EQ(include_layout::IncludesOfOtherDeliverablesSources(includes),
              (Lines{"netloom/source/client.cpp -> repscope/engine/reputation_engine.h",
                     "netloom/source/tests/client_test.cpp -> crateio/source/packed_file.h",
                     "repscope/engine/reputation_engine.h -> zafsdk/source/core.h"}));
    EXPECT_EQ(include_layout::SdkFolderCircles(includes),
              (Lines{"zafsdk/source -> zafsdk/source/sub: zafsdk/source/core.h -> "
                     "zafsdk/source/sub/check.h",
                     "zafsdk/source/sub -> zafsdk/source: zafsdk/source/sub/check.h -> "
                     "zafsdk/source/core.h"}));
}

}  // namespace
