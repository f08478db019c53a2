// A file written beside the file it is to become, under a name of its own, and put in that
// file's place by a rename: whoever reads the target (or starts again after a kill) finds the
// old file or the whole new one, never a half-written one.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "orx/result_codes.h"

namespace zafsdk {

class TemporaryFile {
public:
    TemporaryFile() = default;
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    // Closes the file, and removes it unless it was put in place.
    ~TemporaryFile();

    // Creates a fresh file named `stem`, ".", the process id, ".", a count and `suffix`, with
    // `mode`: a name nobody else holds, opened exclusively, so an entry planted in the folder (a
    // link among them) is never written through. The code of the failed open otherwise.
    orx::result_t Create(const std::string& stem, const char* suffix, mode_t mode);
    // Writes all of `bytes`: false with errno set when the system refuses; true with `written`
    // short of the size when the system took no more.
    bool Write(std::string_view bytes, std::size_t& written);
    // Closes the file (made durable first when `durable`) and renames it to `target`; false
    // with errno set on failure.
    bool PutInPlace(const std::string& target, bool durable);

private:
    bool Close();

    int descriptor_ = -1;
    std::string path_;
};

}  // namespace zafsdk
