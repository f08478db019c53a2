#include "read_whole.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <exception>
#include <memory>

#include "orx/trace_message.h"

namespace crateio {

namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

constexpr std::size_t kFileChunkSize = 16384;

// The file at `path` opened for reading when it is a regular file. Opening does not wait for a
// writer, so that a pipe is refused as promptly as a device or a folder.
std::FILE* OpenRegularFile(const char* path)
{
    const int descriptor = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0)
        return nullptr;
    struct stat status;
    std::FILE* file = nullptr;
    if (::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode))
        file = ::fdopen(descriptor, "rb");
    if (!file)
        ::close(descriptor);
    return file;
}

}  // namespace

orx::result_t ReadWholeIO(orx::IIO* stream, ByteVector& data) noexcept
{
    std::uint64_t size = 0;
    orx::result_t result = stream->GetSize(&size);
    if (orx::Failed(result))
        return result;
    // Checked before the buffer is sized: a vector holds less than 4 GiB.
    if (size > ByteVector::kMaxSize)
        return orx::eUnspecifiedError;
    const auto wanted = static_cast<std::uint32_t>(size);
    try {
        data.resize(wanted);
    } catch (const std::exception&) {
        return orx::eOutOfMemory;
    }
    if (wanted == 0)
        return result;
    std::uint32_t delivered = 0;
    result = stream->Read(data.data(), wanted, &delivered);
    if (orx::Failed(result))
        return result;
    return delivered < wanted ? orx::eUnspecifiedError : result;
}

void ReadWholeFile(std::FILE* file, ByteVector& data)
{
    std::uint8_t chunk[kFileChunkSize];
    for (;;) {
        const std::size_t delivered = std::fread(chunk, 1, sizeof chunk, file);
        if (delivered == 0)
            return;
        data.insert(data.end(), chunk, chunk + delivered);
    }
}

orx::result_t LoadFile(const char* path, ByteVector& content, orx::ITracer* tracer)
{
    std::unique_ptr<std::FILE, FileCloser> file(OpenRegularFile(path));
    if (!file) {
        ORX_TRACE(tracer, orx::kTraceWarning) << "crtio\tfailed to open via fopen file " << path;
        return orx::sFalse;
    }
    ByteVector bytes;
    ReadWholeFile(file.get(), bytes);
    file.reset();
    return Unsqueeze(bytes, content, tracer);
}

}  // namespace crateio
