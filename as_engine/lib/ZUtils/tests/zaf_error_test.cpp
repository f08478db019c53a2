// Engine error codes and their names.
#include <gtest/gtest.h>

#include <type_traits>

#include "ZUtils/zaf_error.h"

namespace {

// A handler for std::exception does not see this type, so code that must stop it has to name
// ZAFErrorException or use a catch-all.
static_assert(!std::is_base_of_v<std::exception, ZAFErrorException>,
              "caught by its own type, never as a standard exception");

TEST(ZafErrorTest, NamesOfTheTable)
{
    // Besides the named codes, the table tries the gap at 11, the neighbours 31, 254 and 256, and
    // negative values. These would show a lookup that cuts the code to one byte: 256 would become
    // 0 (ZAF_OK), -1 would become 255 and -255 would become 1.
    const std::pair<std::int32_t, const char*> names[] = {
        {0, "ZAF_OK"},
        {1, "ZAF_ERROR_INVALID_ARGUMENT"},
        {2, "ZAF_ERROR_INVALID_DATA"},
        {3, "ZAF_ERROR_NO_MEMORY"},
        {4, "ZAF_ERROR_READ"},
        {5, "ZAF_ERROR_WRITE"},
        {6, "ZAF_ERROR_BASE_CREATE"},
        {7, "ZAF_ERROR_BASE_READ"},
        {8, "ZAF_ERROR_BASE_WRITE"},
        {9, "ZAF_ERROR_BASE_SAVE"},
        {10, "ZAF_ERROR_DNS_RESOLVER"},
        {12, "ZAF_ERROR_CF"},
        {13, "ZAF_ERROR_RFT"},
        {14, "ZAF_ERROR_PDB_COMPILER"},
        {15, "ZAF_ERROR_PDB_INTERPRETER"},
        {16, "ZAF_ERROR_INTERNAL"},
        {17, "ZAF_ERROR_DB_COMPILER"},
        {18, "ZAF_ERROR_LIB_ARCHIVE"},
        {19, "ZAF_ERROR_RFT_INIT"},
        {20, "ZAF_ERROR_QLS_INIT"},
        {21, "ZAF_ERROR_CF_INIT"},
        {22, "ZAF_ERROR_QLS"},
        {23, "ZAF_ERROR_DNS_INIT"},
        {24, "ZAF_ERROR_FILE_DELETE"},
        {25, "ZAF_ERROR_SHARED_LOADER"},
        {26, "ZAF_ERROR_PROFILES_INIT"},
        {27, "ZAF_ERROR_MESSAGE_FORMAT"},
        {28, "ZAF_ERROR_ENGINE_INIT"},
        {29, "ZAF_ERROR_LUA"},
        {30, "ZAF_ERROR_CLOUD"},
        {255, "ZAF_ERROR_UNSPECIFIED"},
        {11, "ZAF_ERROR_???"},
        {31, "ZAF_ERROR_???"},
        {254, "ZAF_ERROR_???"},
        {256, "ZAF_ERROR_???"},
        {-1, "ZAF_ERROR_???"},
        {-255, "ZAF_ERROR_???"},
    };
    for (const auto& [code, name] : names) {
        // Built without being thrown, since the name depends only on the code.
        const ZAFErrorException error(code);
        EXPECT_STREQ(error.GetErrorName(), name) << code;
        // The code is kept as given even when it has no name, so an unknown value can still be
        // reported.
        EXPECT_EQ(error.code(), code);
    }
}

TEST(ZafErrorTest, CaughtByItsOwnType)
{
    try {
        throw ZAFErrorException(ZAF_ERROR_NO_MEMORY);
    } catch (const ZAFErrorException& error) {
        EXPECT_STREQ(error.GetErrorName(), "ZAF_ERROR_NO_MEMORY");
        // Leaves the test from inside the handler, so the failure below is not reached.
        return;
    }
    FAIL() << "not caught";
}

}  // namespace
