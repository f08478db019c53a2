/*
 * Turns engine error codes into their constant names for messages and logs. GetErrorName passes
 * the exception's stored code to NameOf, which needs no exception object and returns string
 * literals, so the caller has nothing to free.
 */
#include "ZUtils/zaf_error.h"

// Defined out of line so that, under the Itanium C++ ABI, the class's vtable and type information
// are emitted here once.
ZAFErrorException::~ZAFErrorException() = default;

const char* ZAFErrorException::GetErrorName() const
{
    return NameOf(code_);
}

const char* ZAFErrorException::NameOf(std::int32_t code)
{
    // The position is the code, so a new name must sit at its enum value: ZAF_ERROR_CF is 12 and
    // is found only because the null entry fills 11.
    static const char* const names[] = {
        "ZAF_OK",
        "ZAF_ERROR_INVALID_ARGUMENT",
        "ZAF_ERROR_INVALID_DATA",
        "ZAF_ERROR_NO_MEMORY",
        "ZAF_ERROR_READ",
        "ZAF_ERROR_WRITE",
        "ZAF_ERROR_BASE_CREATE",
        "ZAF_ERROR_BASE_READ",
        "ZAF_ERROR_BASE_WRITE",
        "ZAF_ERROR_BASE_SAVE",
        "ZAF_ERROR_DNS_RESOLVER",
        nullptr,  // 11 has no name
        "ZAF_ERROR_CF",
        "ZAF_ERROR_RFT",
        "ZAF_ERROR_PDB_COMPILER",
        "ZAF_ERROR_PDB_INTERPRETER",
        "ZAF_ERROR_INTERNAL",
        "ZAF_ERROR_DB_COMPILER",
        "ZAF_ERROR_LIB_ARCHIVE",
        "ZAF_ERROR_RFT_INIT",
        "ZAF_ERROR_QLS_INIT",
        "ZAF_ERROR_CF_INIT",
        "ZAF_ERROR_QLS",
        "ZAF_ERROR_DNS_INIT",
        "ZAF_ERROR_FILE_DELETE",
        "ZAF_ERROR_SHARED_LOADER",
        "ZAF_ERROR_PROFILES_INIT",
        "ZAF_ERROR_MESSAGE_FORMAT",
        "ZAF_ERROR_ENGINE_INIT",
        "ZAF_ERROR_LUA",
        "ZAF_ERROR_CLOUD",
    };
    // Compared unsigned: a negative code has no name either.
    const auto unsigned_code = static_cast<std::uint32_t>(code);
    // 255 lies far beyond the table's last index, 30, so it is matched by value.
    if (unsigned_code == ZAF_ERROR_UNSPECIFIED)
        return "ZAF_ERROR_UNSPECIFIED";
    if (unsigned_code < sizeof names / sizeof names[0] && names[unsigned_code])
        return names[unsigned_code];
    return "ZAF_ERROR_???";
}
