// Engine error codes and the exception of the engine library's C-style code.
#pragma once

#include <cstdint>

enum ZafErrorCode : std::int32_t {
    ZAF_OK = 0,
    ZAF_ERROR_INVALID_ARGUMENT = 1,
    ZAF_ERROR_INVALID_DATA = 2,
    ZAF_ERROR_NO_MEMORY = 3,
    ZAF_ERROR_READ = 4,
    ZAF_ERROR_WRITE = 5,
    ZAF_ERROR_BASE_CREATE = 6,
    ZAF_ERROR_BASE_READ = 7,
    ZAF_ERROR_BASE_WRITE = 8,
    ZAF_ERROR_BASE_SAVE = 9,
    ZAF_ERROR_DNS_RESOLVER = 10,
    ZAF_ERROR_CF = 12,
    ZAF_ERROR_RFT = 13,
    ZAF_ERROR_PDB_COMPILER = 14,
    ZAF_ERROR_PDB_INTERPRETER = 15,
    ZAF_ERROR_INTERNAL = 16,
    ZAF_ERROR_DB_COMPILER = 17,
    ZAF_ERROR_LIB_ARCHIVE = 18,
    ZAF_ERROR_RFT_INIT = 19,
    ZAF_ERROR_QLS_INIT = 20,
    ZAF_ERROR_CF_INIT = 21,
    ZAF_ERROR_QLS = 22,
    ZAF_ERROR_DNS_INIT = 23,
    ZAF_ERROR_FILE_DELETE = 24,
    ZAF_ERROR_SHARED_LOADER = 25,
    ZAF_ERROR_PROFILES_INIT = 26,
    ZAF_ERROR_MESSAGE_FORMAT = 27,
    ZAF_ERROR_ENGINE_INIT = 28,
    ZAF_ERROR_LUA = 29,
    ZAF_ERROR_CLOUD = 30,
    ZAF_ERROR_UNSPECIFIED = 255,
};

// Deliberately not a standard-library exception: entry points catch it by its own type.
class ZAFErrorException {
public:
    explicit ZAFErrorException(std::int32_t code) : code_(code) {}
    ZAFErrorException(const ZAFErrorException&) = default;
    ZAFErrorException& operator=(const ZAFErrorException&) = default;
    virtual ~ZAFErrorException();
    virtual const char* GetErrorName() const;

    std::int32_t code() const { return code_; }
    // The name of any code: "ZAF_ERROR_???" for one the table does not hold.
    static const char* NameOf(std::int32_t code);

private:
    std::int32_t code_;
};
