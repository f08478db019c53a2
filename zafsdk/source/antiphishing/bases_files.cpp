/*
 * Shared steps for reading database files, from converting a path to opening a stream and finding
 * the packed I/O service; a failed open comes back as a code, while a bad path or a missing
 * service throws.
 */
#include "zafsdk/source/antiphishing/bases_files.h"

#include "orx/exception.h"
#include "orx/file_io.h"
#include "orx/text_conversion.h"

namespace zafsdk {
namespace {

constexpr const char* kBasesFilesSource = "zafsdk/source/antiphishing/bases_files";

}  // namespace

orx::string_t Utf16Path(const std::string& path)
{
    orx::string_t converted;
    if (orx::Failed(orx::text::Utf8ToUtf16(path.data(), path.data() + path.size(), converted, 0)))
        throw orx::ResultCodeException(kBasesFilesSource, __LINE__, orx::eUnknownException)
            << "the path is not UTF-8: " << path.c_str();
    return converted;
}

orx::objptr_t<crateio::ICrateIO> LocateCrateIO(orx::IServiceLocator* locator)
{
    void* found = nullptr;
    orx::result_t located = locator->GetInterface(crateio::ICrateIO::service_id, 0, &found);
    // A success code without a pointer becomes eNoInterface, so the one check below covers both
    // ways of not getting the service.
    if (orx::Succeeded(located) && !found)
        located = orx::eNoInterface;
    if (orx::Failed(located))
        throw orx::CheckResultFailedException(kBasesFilesSource, __LINE__, located)
            << "failed to locate CrateIO factory";
    orx::objptr_t<crateio::ICrateIO> service;
    *service.Ref() = static_cast<crateio::ICrateIO*>(found);
    return service;
}

orx::result_t OpenFileStream(const orx::string_t& path, orx::objptr_t<orx::IIO>& stream)
{
    orx::objptr_t<orx::detail::FileIO> file;
    *file.Ref() = orx::detail::FileIO::Create();
    const orx::result_t opened =
        orx::detail::FileIO::Open(file->descriptor(), path, orx::detail::FileIO::kAccessRead,
                                  orx::detail::FileIO::kOpenExisting, 0);
    if (orx::Failed(opened))
        return opened;
    // Assigned only after the open has succeeded: on failure the caller's `stream` is unchanged,
    // and the local pointer lets go of the unopened file.
    stream = file.get();
    return orx::sOk;
}

}  // namespace zafsdk
