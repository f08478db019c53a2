// Opening run-time modules by file path.
#pragma once

#include <cstdint>

#include "orx/basic_string.h"
#include "orx/module_entry.h"
#include "orx/result_codes.h"

namespace orx::dl {

// The outcome of a dynamic-loader call: 0 success; 22 (EINVAL) when the path could not be
// converted to UTF-8; kLoaderRefused when the loader refused, with its error text.
struct Result {
    static constexpr std::int32_t kLoaderRefused = -2;

    Result() = default;
    explicit Result(std::int32_t result_code) : code(result_code) {}

    // The loader's error text (never null on that path); the code becomes kLoaderRefused.
    void SetText(const char* loader_text);

    // The code as a framework result code through the errno table: 0, eInvalidArg, or
    // ePlatformError for a refusal.
    result_t ToResultCode() const { return ErrnoToResult(code); }

    std::int32_t code = 0;
    // Empty unless the loader refused.
    string8_t text;
};

// dlopen of the UTF-8 form of `path` with immediate binding (RTLD_NOW); an empty path opens the
// running program itself. On success the handle is stored in *handle, which the caller closes
// with dlclose; on failure *handle is left as it was. A path holding a zero unit cannot be
// converted.
Result Open(void** handle, const string_t& path);

// The module's export orxGetObjectFactory, or null when it has none (the loader's error text
// is dropped).
ObjectFactoryEntry FindObjectFactoryEntry(void* handle);

// The file name of a module: the name up to and including its last '/', then "lib", the rest of
// the name and ".so": "qd_service" gives "libqd_service.so", "dir/mod" gives "dir/libmod.so" and
// "dir/" gives "dir/lib.so". Without a directory the loader's search path decides.
string_t ModuleFileName(const string_t& module_name);
string8_t ModuleFileName(const string8_t& module_name);

}  // namespace orx::dl
