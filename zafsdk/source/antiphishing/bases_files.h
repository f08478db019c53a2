// What both anti-phishing engines do with the files of the databases: the path rule, the packed
// I/O service, a file stream over an existing file and its unpacked content.
#pragma once

#include <string>

#include "crateio/icrate_io.h"
#include "orx/basic_string.h"
#include "orx/iio.h"
#include "orx/iservice_locator.h"
#include "orx/objptr.h"

namespace zafsdk {

// The databases' folder of the anti-phishing files, under the databases directory.
inline constexpr const char* kCoreFolder = "core";

// The UTF-16 form of a UTF-8 path; a text that is not UTF-8 throws ResultCodeException with
// eUnknownException and a message that names it.
orx::string_t Utf16Path(const std::string& path);

// The packed I/O service of the locator; a missing one throws CheckResultFailedException with
// the locator's code and "failed to locate CrateIO factory".
orx::objptr_t<crateio::ICrateIO> LocateCrateIO(orx::IServiceLocator* locator);

// A framework file stream over the existing file at `path`, open for reading: 0 with the stream
// in `stream`, or the open's code (eFileNotFound for a missing file). Throws std::bad_alloc.
orx::result_t OpenFileStream(const orx::string_t& path, orx::objptr_t<orx::IIO>& stream);

}  // namespace zafsdk
