/*
 * Puts trace text into a file through a POSIX descriptor. Free functions build the opening block,
 * the closing line and the record lines, and TraceFileOutput owns the descriptor they are written
 * to. The expected order is Open, WriteHeader, any number of Write calls, then CloseWithFooter; a
 * plain Close leaves out the closing line. Nothing here takes a lock, so the owner has to
 * serialise its calls.
 */
#include "orx/detail/trace_file_output.h"

#include <cerrno>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

#include "orx/exception_mapping.h"
#include "orx/file_io.h"
#include "orx/itracer.h"
#include "orx/objptr.h"
#include "orx/trace_message.h"

namespace orx::trace_detail {

namespace {

// DD.MM.YYYY HH:MM
int PrintDateAndMinute(char* out, std::size_t size, const std::tm& local)
{
    // tm counts months from 0 and years from 1900, so tm_mon 2 and tm_year 124 print as 03 and
    // 2024.
    return std::snprintf(out, size, "%02d.%02d.%04d %02d:%02d", local.tm_mday, local.tm_mon + 1,
                         local.tm_year + 1900, local.tm_hour, local.tm_min);
}

std::size_t RangeLength(const char* begin, const char* end)
{
    // An absent range with both ends null has length 0. `end` must not lie before `begin`, as the
    // cast would turn the negative difference into a huge size.
    return begin == end ? 0 : static_cast<std::size_t>(end - begin);
}

}  // namespace

// The header text goes on its own line and an empty line closes the block, with or without it. The
// process id appears in decimal and hex, such as 255(0xff). The header text is appended to the
// string, so the fixed buffer does not limit its length.
std::string FormatOpeningBlock(const std::tm& local, std::int32_t process_id,
                               std::string_view header_text)
{
    char line[128];
    char time[48];
    PrintDateAndMinute(time, sizeof time, local);
    std::snprintf(line, sizeof line,
                  "MOR TRACE FILE\t Version: 1.6.0.210  Time: %s  PID: %d(0x%x)\n", time,
                  process_id, static_cast<unsigned>(process_id));
    std::string block(line);
    if (!header_text.empty()) {
        block.append(header_text);
        block.push_back('\n');
    }
    block.push_back('\n');
    return block;
}

std::string FormatClosingLine(const std::tm& local)
{
    char line[128];
    char time[48];
    PrintDateAndMinute(time, sizeof time, local);
    // The shared time format stops at the minute, so the seconds are added here.
    std::snprintf(line, sizeof line, "End of trace file, time: %s:%02d\n", time, local.tm_sec);
    return line;
}

// A null or empty key means plain text and is accepted. Any other key yields eNotImplemented; the
// message about it is a courtesy, and a missing locator or tracer does not change the result.
result_t RefuseOutputKey(IServiceLocator* locator, const ConstByteRange* key) noexcept
{
    if (!key || key->begin == key->end)
        return sOk;
    objptr_t<ITracer> tracer;
    if (locator && Succeeded(locator->GetInterface(ITracer::service_id, 0,
                                                   reinterpret_cast<void**>(tracer.Ref()))))
        ORX_TRACE(tracer.get(), kTraceError)
            << "Trace output key refused: enciphered trace files are not supported";
    return eNotImplemented;
}

// Reuses `line`, dropping its old content. Only prefix and body go into the file, with the newline
// included so that one write can carry the whole line.
void BuildRecordLine(const TraceRecord& record, string8_t& line)
{
    const std::size_t prefix = RangeLength(record.prefix_begin, record.prefix_end);
    const std::size_t body = RangeLength(record.body_begin, record.body_end);
    line.clear();
    line.reserve_extra(static_cast<string8_t::size_type>(prefix + body + 1));
    line.append(record.prefix_begin, static_cast<string8_t::size_type>(prefix));
    line.append(record.body_begin, static_cast<string8_t::size_type>(body));
    line.push_back('\n');
}

// Closes a file that is still open, without a closing line. The new descriptor stays in a local
// until positioning is done, so a failed Open leaves the object closed.
result_t TraceFileOutput::Open(const string_t& path, std::uint32_t disposition)
{
    Close();
    int descriptor = -1;
    const result_t opened = detail::FileIO::Open(descriptor, path, detail::FileIO::kAccessWrite,
                                                 disposition, 0);
    if (Failed(opened))
        return opened;
    // Moves behind existing content, so that reopening a file appends to it instead of overwriting
    // its start.
    if (::lseek(descriptor, 0, SEEK_END) < 0) {
        // Read before close(), which may change errno.
        const result_t result = ErrnoToResult(errno);
        if (Failed(result)) {
            ::close(descriptor);
            return result;
        }
    }
    descriptor_ = descriptor;
    return sOk;
}

result_t TraceFileOutput::WriteHeader(const string8_t& header_text, DateTime now)
{
    try {
        std::tm local{};
        now.ToLocalTime(&local);
        const std::string block = FormatOpeningBlock(
            local, static_cast<std::int32_t>(::getpid()), {header_text.data(), header_text.size()});
        return Write(block.data(), block.size());
    } catch (...) {
        return ManageCurrentException();
    }
}

result_t TraceFileOutput::WriteFooter(DateTime now)
{
    try {
        std::tm local{};
        now.ToLocalTime(&local);
        const std::string line = FormatClosingLine(local);
        return Write(line.data(), line.size());
    } catch (...) {
        return ManageCurrentException();
    }
}

// Does nothing without an open file, not even call the clock, so it may run on an owner that was
// never initialised. The file is closed whether or not the closing line could be written.
void TraceFileOutput::CloseWithFooter(Clock clock) noexcept
{
    if (!is_open())
        return;
    try {
        WriteFooter(clock());
    } catch (...) {
        // A clock that cannot be read leaves the file without its closing line.
    }
    Close();
}

// Needs an open descriptor. A short write is an error: if 60 of 100 bytes are stored, the result
// is eInvalidSize and the 60 bytes stay in the file.
result_t TraceFileOutput::Write(const char* data, std::size_t size)
{
    const ssize_t written = ::write(descriptor_, data, size);
    if (written < 0) {
        const result_t result = ErrnoToResult(errno);
        return Failed(result) ? result : eInvalidSize;
    }
    return static_cast<std::size_t>(written) == size ? sOk : eInvalidSize;
}

result_t TraceFileOutput::Sync()
{
    if (!is_open())
        return eInvalidState;
    return ::fsync(descriptor_) == 0 ? sOk : ErrnoToResult(errno);
}

result_t TraceFileOutput::GetSize(std::uint64_t* size)
{
    struct stat status;
    if (::fstat(descriptor_, &status) != 0)
        return ErrnoToResult(errno);
    *size = static_cast<std::uint64_t>(status.st_size);
    return sOk;
}

void TraceFileOutput::Close() noexcept
{
    if (descriptor_ >= 0)
        ::close(descriptor_);
    // Makes a second Close harmless; the system may already have given the old number to another
    // file.
    descriptor_ = -1;
}

}  // namespace orx::trace_detail
