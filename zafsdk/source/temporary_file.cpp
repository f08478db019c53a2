/*
 * Create opens a new file and remembers its path, Write fills it, and PutInPlace closes and
 * renames it, in that order on one object. A non-empty path_ marks a file still to be removed, so
 * the destructor unlinks whatever was not renamed.
 */
#include "zafsdk/source/temporary_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>

namespace zafsdk {

TemporaryFile::~TemporaryFile()
{
    Close();
    if (!path_.empty())
        ::unlink(path_.c_str());
}

orx::result_t TemporaryFile::Create(const std::string& stem, const char* suffix, mode_t mode)
{
    static std::atomic<std::uint32_t> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string candidate = stem + "." + std::to_string(::getpid()) + "." +
                                      std::to_string(counter.fetch_add(1)) + suffix;
        descriptor_ = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (descriptor_ >= 0) {
            path_ = candidate;
            return orx::sOk;
        }
        // Only a taken name is worth another number.
        if (errno != EEXIST)
            break;
    }
    return orx::ErrnoToFailure(errno);
}

bool TemporaryFile::Write(std::string_view bytes, std::size_t& written)
{
    written = 0;
    while (written < bytes.size()) {
        const ssize_t step = ::write(descriptor_, bytes.data() + written, bytes.size() - written);
        if (step < 0 && errno == EINTR)
            continue;
        if (step <= 0)
            return step == 0;
        written += static_cast<std::size_t>(step);
    }
    return true;
}

bool TemporaryFile::PutInPlace(const std::string& target, bool durable)
{
    // The sync comes before the rename, or a crash could leave the target's name on data not yet
    // on disk.
    if ((durable && ::fsync(descriptor_) != 0) || !Close() ||
        ::rename(path_.c_str(), target.c_str()) != 0)
        return false;
    path_.clear();
    return true;
}

bool TemporaryFile::Close()
{
    if (descriptor_ < 0)
        return true;
    const int closed = ::close(descriptor_);
    // Reset even after a failed close, so that the destructor does not close a reused descriptor
    // number.
    descriptor_ = -1;
    return closed == 0;
}

}  // namespace zafsdk
