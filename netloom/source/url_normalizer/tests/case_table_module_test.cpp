// The code-point case table of libnetloom as a host meets it: built while the module loads,
// from the global locale of that moment, and freed when the module is unloaded. No export leads
// to it yet, so the tests read it where the loaded module keeps it.
#include <gtest/gtest.h>

#include <malloc.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "module_symbol.h"
#include "orx/vector.h"
#include "orx_test/file_contents.h"
#include "orx_test/loaded_module.h"
#include "orx_test/program.h"
#include "orx_test/temp_folder.h"
#include "test_paths.h"

#include "orx/address_sanitizer.h"

#if defined(ORX_ADDRESS_SANITIZER)
// The address sanitizer's own count; its heap does not answer mallinfo2.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace {

using CaseTable = orx::vector_t<std::uint32_t>;
using Lookup = std::uint32_t (*)(std::uint32_t);

constexpr char kTableSymbol[] = "_ZN7UrlNorm12CaseMapTableE";
constexpr char kLookupSymbol[] = "_ZN7UrlNorm16ToLowerCodePointEj";

const CaseTable* ModuleCaseTable()
{
    const void* table = urlnorm_test::ModuleSymbol(test_paths::kNetloomModule, kTableSymbol);
    return table ? *static_cast<const CaseTable* const*>(table) : nullptr;
}

Lookup ModuleLookup()
{
    const void* lookup = urlnorm_test::ModuleSymbol(test_paths::kNetloomModule, kLookupSymbol);
    return reinterpret_cast<Lookup>(const_cast<void*>(lookup));
}

// The bytes that the program's heap hands out at the moment, whoever asked for them.
std::size_t HeapBytesInUse()
{
#if defined(ORX_ADDRESS_SANITIZER)
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}

TEST(NetloomCaseTable, IsBuiltWhenTheModuleLoadsFromTheGlobalLocaleOfThatMoment)
{
    orx_test::LoadedModule module(test_paths::kNetloomModule);
    ASSERT_TRUE(module.loaded()) << module.error();
    const CaseTable* table = ModuleCaseTable();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->size(), 11896u);
    EXPECT_EQ(table->capacity(), 11896u);
    const Lookup lower = ModuleLookup();
    ASSERT_NE(lower, nullptr);
    // This program keeps the classic global locale: only ASCII letters are lowered.
    EXPECT_EQ(lower(0x41), 0x61u);
    EXPECT_EQ(lower(0x5A), 0x7Au);
    EXPECT_EQ(lower(0xC9), 0xC9u);
    EXPECT_EQ(lower(0xFF21), 0xFF21u);
}

TEST(NetloomCaseTable, AProgramWithAUtf8GlobalLocaleGetsItsLowerCaseForms)
{
    orx_test::TempFolder folder;
    orx_test::ProgramOptions options;
    options.arguments = {test_paths::kNetloomModule, "41", "C9", "2CF2", "2CF3", "A640", "A7AA",
                         "A7AB", "FF21", "FF3A", "FF3B", "10400"};
    options.outputFile = folder.File("probe.txt");
    ASSERT_EQ(orx_test::RunProgram(test_paths::kCaseTableProbe, options), 0)
        << orx_test::ReadFileBytes(options.outputFile);
    EXPECT_EQ(orx_test::ReadFileBytes(options.outputFile),
              "41 61\n"
              "C9 E9\n"
              "2CF2 2CF3\n"
              "2CF3 2CF3\n"
              "A640 A641\n"
              "A7AA 266\n"
              "A7AB A7AB\n"
              "FF21 FF41\n"
              "FF3A FF5A\n"
              "FF3B FF3B\n"
              "10400 10400\n");
}

TEST(NetloomCaseTable, UnloadingTheModuleFreesIt)
{
    constexpr std::size_t kTableBytes = 11896 * sizeof(std::uint32_t);
    // A first load leaves what the dynamic loader keeps for good.
    { orx_test::LoadedModule warm_up(test_paths::kNetloomModule); }
    const std::size_t before = HeapBytesInUse();
    {
        orx_test::LoadedModule module(test_paths::kNetloomModule);
        ASSERT_TRUE(module.loaded()) << module.error();
        ASSERT_NE(ModuleCaseTable(), nullptr);
        EXPECT_GE(HeapBytesInUse(), before + kTableBytes);
    }
    // The 32-bit loader under emulation keeps about a kilobyte of every load; the table is back.
    EXPECT_LT(HeapBytesInUse(), before + kTableBytes);
}

}  // namespace
