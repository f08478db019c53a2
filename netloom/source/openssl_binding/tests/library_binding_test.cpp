// The parts of the binding that need no library: where the library is looked for, and the
// table of libcrypto's names.
#include "library_binding.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "libcrypto_binding.h"
#include "libssl_binding.h"
#include "library_names.h"

namespace {

// Checks the parts of the binding that are plain data or text: the library path made from the
// module's path, and the rows of both function tables. The tables are compared in order with lists
// kept apart from them, so a row added, dropped or moved fails until its list is changed too. The
// last test holds the rules between the fields of a row that the fallback from name to newer name
// to replacement relies on.
TEST(LibraryPathBeside, TheFolderOfTheModuleAndTheLibrarysFileName)
{
    struct Case {
        const char* module_path;
        const char* library_path;
    };
    // In the second row the last '/' is also the first character, so the folder is "/" and gets no
    // further '/'. Taken as empty, it would give the bare "libcrypto.so".
    const Case cases[] = {
        {"/a/b/libnetloom.so", "/a/b/libcrypto.so"},
        {"/libnetloom.so", "/libcrypto.so"},
        // No folder: the loader searches its path for the bare name.
        {"libnetloom.so", "libcrypto.so"},
        // The folder is everything before the last '/', which here ends in one already.
        {"/a//libnetloom.so", "/a/libcrypto.so"},
        {"a/libnetloom.so", "a/libcrypto.so"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(std::string(OpenSslBinding::LibraryPathBeside(orx::string8_t(c.module_path),
                                                                 "crypto")
                                  .view()),
                  c.library_path)
            << c.module_path;
    }
    EXPECT_EQ(std::string(OpenSslBinding::LibraryPathBeside(
                              orx::string8_t("/opt/x/libnetloom.so"), "ssl")
                              .view()),
              "/opt/x/libssl.so");
}

TEST(LibeayTable, TheNamesOfLibcryptoInLookupOrder)
{
    const OpenSslBinding::LibraryTable& table = OpenSslBinding::kLibeayTable;
    std::vector<std::string> names;
    for (std::size_t i = 0; i < table.function_count; ++i)
        names.push_back(table.functions[i].name);
    const std::vector<std::string> expected = netloom_test::LibcryptoNamesKeptAsTestData();
    ASSERT_EQ(expected.size(), 495u);
    EXPECT_EQ(names, expected);
    // A set drops duplicates, so equal sizes mean that no name has two rows.
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size());
    EXPECT_STREQ(table.module_name, "crypto");
    EXPECT_STREQ(table.loader_name, "libcrypto.so.3");
}

TEST(SsleayTable, TheNamesOfLibsslInLookupOrder)
{
    const OpenSslBinding::LibraryTable& table = OpenSslBinding::kSsleayTable;
    std::vector<std::string> names;
    for (std::size_t i = 0; i < table.function_count; ++i)
        names.push_back(table.functions[i].name);
    const std::vector<std::string> expected = netloom_test::LibsslNamesKeptAsTestData();
    ASSERT_EQ(expected.size(), 70u);
    EXPECT_EQ(names, expected);
    EXPECT_STREQ(table.module_name, "ssl");
    EXPECT_STREQ(table.loader_name, "libssl.so.3");
    // Both bindings find the module's folder from the same function.
    EXPECT_EQ(table.module_anchor, OpenSslBinding::kLibeayTable.module_anchor);
}

TEST(BoundTables, EveryNameHasOneWayToBeBoundBesideItsOwnName)
{
    for (const OpenSslBinding::LibraryTable* table :
         {&OpenSslBinding::kLibeayTable, &OpenSslBinding::kSsleayTable}) {
        for (std::size_t i = 0; i < table->function_count; ++i) {
            const OpenSslBinding::BoundFunction& function = table->functions[i];
            // The newer name is tried before the replacement, so in a row with both the library
            // would decide which one serves.
            EXPECT_FALSE(function.newer_name && function.replacement) << function.name;
            EXPECT_TRUE(function.replacement || !function.replacement_needs) << function.name;
            // Each extra is one bit: with two extras the valid masks are 0 to 3, and 4 would ask
            // for a third that the table does not have.
            EXPECT_LT(function.replacement_needs, 1u << table->extra_count) << function.name;
        }
    }
}

}  // namespace
