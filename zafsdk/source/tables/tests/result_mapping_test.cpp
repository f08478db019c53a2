/*
 * Checks the code mappings by feeding in raw numbers and comparing raw numbers, so the tests also
 * pin the values behind named constants such as orx::eNotSupported. Result codes and updater texts
 * are checked row for row, system errors by a selection. For each mapping there are also inputs
 * that no row covers, to fix what the default is.
 */
#include "zafsdk/source/tables/result_mapping.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "zafsdk/zafsdk.h"

namespace {

using zafsdk::result_to_zaf_error;
using zafsdk::system_error_to_result;

// Expected values are repeated here and not shared with the mapping's own table; a row changed
// there fails until it is changed here too.
struct ErrorRow {
    std::uint32_t code;
    std::int32_t error;
};

TEST(ResultMappingTest, EveryRowOfTheResultTable)
{
    // The last rows tie in with the other mappings: 0x80000041 is what system error 12 becomes and
    // 0x80000040 what an unknown URL-mask status becomes, and both end as ZAF_E_FAILED. So does
    // 0x00000002, although its neighbours 0 and 1 have rows.
    const ErrorRow rows[] = {
        {0x00000000u, ZAF_S_OK},
        {0x00000001u, ZAF_S_FALSE},
        {0x20420002u, ZAF_S_FALSE},
        {0x20420001u, ZAF_E_UPDATE_FAILED},
        {0x80000042u, ZAF_E_NOT_SUPPORTED},
        {0x80000045u, ZAF_E_ACCESS_DENIED},
        {0x80000046u, ZAF_E_BAD_PARAMETER},
        {0x8000005Au, ZAF_E_BASES_INVALID_SIGNATURE},
        {0x80000067u, ZAF_E_ALREADY_INITIALIZED},
        {0x80000069u, ZAF_E_BASES_CORRUPTED},
        {0xA00000C9u, ZAF_E_BASES_CORRUPTED},
        {0xA00000CBu, ZAF_E_BASES_CORRUPTED},
        {0x8000006Au, ZAF_E_SERVICE_DISABLED},
        {0x8000006Bu, ZAF_E_NOT_INITIALIZED},
        {0x8000006Cu, ZAF_E_SCANNING_QUEUE_FULL},
        {0x80000221u, ZAF_E_TIMEOUT},
        {0x80010102u, ZAF_E_FILE_NOT_FOUND},
        {0x80020223u, ZAF_E_IO},
        {0x80020224u, ZAF_E_IO},
        {0x80020225u, ZAF_E_IO},
        {0x80020226u, ZAF_E_IO},
        {0xA0100002u, ZAF_E_IO},
        {0xA0100001u, ZAF_E_ALREADY_STARTED},
        // Codes without a row of their own, out of memory among them.
        {0x80000041u, ZAF_E_FAILED},
        {0x80000040u, ZAF_E_FAILED},
        {0x80010100u, ZAF_E_FAILED},
        {0x80000072u, ZAF_E_FAILED},
        {0x00000002u, ZAF_E_FAILED},
    };
    // The code is printed in hex on failure, in the form used in the rows.
    for (const ErrorRow& row : rows)
        EXPECT_EQ(result_to_zaf_error(static_cast<orx::result_t>(row.code)), row.error)
            << std::hex << row.code;
}

struct SystemRow {
    int value;
    std::uint32_t code;
};

TEST(ResultMappingTest, SystemErrorValues)
{
    // Covers each distinct code at least once, but not each system value. 2 and 130 lie inside the
    // table without a code of their own, while 132 and -1 lie outside it; all four must give
    // 0x8000004B. 131 proves that the last slot can be reached.
    const SystemRow rows[] = {
        {0, 0},           {1, 0x80000045u},   {13, 0x80000045u},  {30, 0x80000045u},
        {2, 0x8000004Bu}, {3, 0x8000004Cu},   {6, 0x8000004Cu},   {19, 0x8000004Cu},
        {5, 0x80000059u}, {100, 0x80000059u}, {104, 0x80000059u}, {114, 0x80000059u},
        {7, 0x80000046u}, {22, 0x80000046u},  {99, 0x80000046u},  {11, 0x80000063u},
        {115, 0x80000063u}, {12, 0x80000041u}, {17, 0x8000004Du}, {23, 0x8000006Cu},
        {105, 0x8000006Cu}, {28, 0x80000062u}, {34, 0x80000044u}, {38, 0x80000043u},
        {62, 0x80000221u}, {110, 0x80000221u}, {93, 0x80000042u}, {95, 0x80000042u},
        {106, 0x80000067u}, {125, 0x80000051u}, {131, 0x8000006Au}, {130, 0x8000004Bu},
        {132, 0x8000004Bu}, {-1, 0x8000004Bu},
    };
    for (const SystemRow& row : rows)
        EXPECT_EQ(static_cast<std::uint32_t>(system_error_to_result(row.value)), row.code)
            << row.value;
}

TEST(ResultMappingTest, UrlMaskStatuses)
{
    // 4 is the first status without a case. 0xFFFFFFFF is what a status of -1 becomes as an
    // unsigned number, and it must take the same default.
    const std::pair<std::uint32_t, std::uint32_t> rows[] = {
        {0, 0},           {1, 0x80000042u}, {2, 0x80000069u},
        {3, 0x80000045u}, {4, 0x80000040u}, {0xFFFFFFFFu, 0x80000040u},
    };
    for (const auto& [status, code] : rows)
        EXPECT_EQ(static_cast<std::uint32_t>(zafsdk::url_mask_status_to_result(status)), code)
            << status;
}

TEST(ResultMappingTest, UpdaterTextsAndFrameworkTextsOtherwise)
{
    // Runs without a gap from 0xA0420001 to 0xA0420009, plus the two 0x2042 codes that also have
    // rows in the error mapping.
    const std::pair<std::uint32_t, std::u16string> rows[] = {
        {0x20420001u, u"Component rejected by product"},
        {0x20420002u, u"Not all components were updated"},
        {0xA0420001u, u"Operation denied by policy"},
        {0xA0420002u, u"No source file"},
        {0xA0420003u, u"Rollback description invalid"},
        {0xA0420004u, u"Network error"},
        {0xA0420005u, u"DNS name resolve error"},
        {0xA0420006u, u"Proxy error"},
        {0xA0420007u, u"Corvane network error"},
        {0xA0420008u, u"Urls is exhausted"},
        {0xA0420009u, u"Proxy auth error"},
    };
    // The text is copied into a std::u16string while the temporary string that view() refers to is
    // still alive.
    for (const auto& [code, text] : rows)
        EXPECT_EQ(std::u16string(zafsdk::update_result_text(static_cast<orx::result_t>(code)).view()),
                  text);
    // Two ordinary framework codes and the first number after the updater's own. The expected text
    // comes from ResultCodeToString itself, so the test demands the hand-over without fixing the
    // framework's wording.
    for (const orx::result_t code : {orx::eInvalidArg, orx::eFileNotFound,
                                     static_cast<orx::result_t>(0xA042000Au)})
        EXPECT_EQ(std::u16string(zafsdk::update_result_text(code).view()),
                  std::u16string(orx::ResultCodeToString(code).view()));
}

}  // namespace
