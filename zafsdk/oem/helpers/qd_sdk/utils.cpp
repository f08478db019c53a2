#include "oem/helpers/qd_sdk/utils.h"

#include "oem/helpers/qd_sdk/to_string.h"
#include "orx/exception.h"
#include "orx/filesystem.h"

namespace qd_sdk {
namespace {

constexpr const char* kUtils = "utils";
constexpr std::int32_t kCreateDirectoryLine = 36;

}  // namespace

void CreateDirectoryRecursive(const orx::string_t& path)
{
    // CreateDirectories accepts exactly a directory or a link to one at the path: a file or a
    // dangling link there must not pass for the directory that the caller goes on to use.
    const orx::result_t result = orx::filesystem::CreateDirectories(path);
    if (orx::Failed(result))
        throw orx::CheckResultFailedException(kUtils, kCreateDirectoryLine, result)
            << "Error creating directory '" << path << "'";
}

void CreateDirectory(const std::string& path) { CreateDirectoryRecursive(FromUtf8StdString(path)); }

}  // namespace qd_sdk
