/*
 * Translates result codes in steps that can be chained: a system error or URL-mask status becomes
 * a framework code, and a framework code becomes a C interface error. For example, system error
 * 110 gives 0x80000221, which result_to_zaf_error turns into ZAF_E_TIMEOUT. Sparse framework codes
 * are searched row by row, while the dense system errors index an array built at compile time. The
 * updater's texts are a separate search, independent of the error mapping.
 */
#include "zafsdk/source/tables/result_mapping.h"

#include <array>
#include <iterator>

#include "zafsdk/zafsdk.h"

namespace zafsdk {
namespace {

struct ErrorRow {
    std::uint32_t code;
    _zaf_error_t error;
};

// Several codes may share one error, but a code should stand here once, since the search stops at
// the first match. The two 0x2042 codes part ways: 0x20420002 counts as ZAF_S_FALSE, 0x20420001 as
// ZAF_E_UPDATE_FAILED.
constexpr ErrorRow kErrorRows[] = {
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
};

// The system error table, indexed by the error value.
constexpr std::array<std::uint32_t, 132> MakeSystemErrorTable()
{
    std::array<std::uint32_t, 132> table{};
    // The default goes in first and the lists below overwrite it. A value in no list, such as 2 or
    // 130, keeps 0x8000004B, the same code that values outside the table get.
    for (auto& entry : table)
        entry = 0x8000004Bu;
    table[0] = 0;
    // No value is in two lists, so the order of the calls below doesn't matter; if one were
    // repeated, the later call would win. Values must stay within 0 to 131.
    const auto set = [&table](std::initializer_list<int> values, std::uint32_t code) {
        for (const int value : values)
            table[static_cast<std::size_t>(value)] = code;
    };
    set({1, 13, 30}, 0x80000045u);
    set({3, 6, 19}, 0x8000004Cu);
    set({5, 32, 71, 100, 101, 102, 103, 104, 107, 111, 113, 114}, 0x80000059u);
    set({7, 8, 9, 14, 18, 20, 21, 22, 25, 27, 29, 33, 36, 39, 43, 60, 74, 75, 84, 88, 89, 90,
         91, 97, 98, 99},
        0x80000046u);
    set({11, 16, 26, 115}, 0x80000063u);
    set({12}, 0x80000041u);
    set({17}, 0x8000004Du);
    set({23, 31, 40, 63, 105}, 0x8000006Cu);
    set({28}, 0x80000062u);
    set({34}, 0x80000044u);
    set({38}, 0x80000043u);
    set({62, 110}, 0x80000221u);
    set({93, 95}, 0x80000042u);
    set({106}, 0x80000067u);
    set({125}, 0x80000051u);
    set({131}, 0x8000006Au);
    return table;
}

// Being constexpr, the table is complete before any code runs, and a list value beyond its end
// would stop the build.
constexpr std::array<std::uint32_t, 132> kSystemErrors = MakeSystemErrorTable();

struct UpdateText {
    std::uint32_t code;
    const char16_t* text;
};

// A text here gives a code no error of its own. The 0xA042 codes have no row in kErrorRows, so
// they read as distinct texts but all become ZAF_E_FAILED.
constexpr UpdateText kUpdateTexts[] = {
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

}  // namespace

std::int32_t result_to_zaf_error(orx::result_t code)
{
    // Both sides are compared as unsigned 32-bit values, so codes with the top bit set match
    // whatever the signedness of result_t.
    for (const ErrorRow& row : kErrorRows)
        if (row.code == static_cast<std::uint32_t>(code))
            return row.error;
    return ZAF_E_FAILED;
}

orx::result_t system_error_to_result(int error_value)
{
    // The negative test comes before the cast, and 131 is the last value that reaches the array.
    if (error_value < 0 || static_cast<std::size_t>(error_value) >= kSystemErrors.size())
        return orx::eUnspecifiedError;
    return static_cast<orx::result_t>(kSystemErrors[static_cast<std::size_t>(error_value)]);
}

orx::result_t url_mask_status_to_result(std::uint32_t status)
{
    switch (status) {
    case 0:
        return orx::sOk;
    case 1:
        return orx::eNotSupported;
    case 2:
        return orx::eBasesCorrupted;
    case 3:
        return orx::eAccessDenied;
    default:
        return orx::eUnexpected;
    }
}

orx::string_t update_result_text(orx::result_t code)
{
    for (const UpdateText& row : kUpdateTexts)
        if (row.code == static_cast<std::uint32_t>(code))
            return orx::string_t(row.text);
    // Reached, for example, by 0xA042000A, one past the last updater row.
    return orx::ResultCodeToString(code);
}

}  // namespace zafsdk
