// The trace file format (opening lines, record lines, closing line) and the open trace file that
// the trace file writers and the trace file set write through.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include "orx/basic_string.h"
#include "orx/datetime.h"
#include "orx/irandom_access_io.h"
#include "orx/iservice_locator.h"
#include "orx/itrace_sink.h"

namespace orx::trace_detail {

// Where the trace files take the current time from; tests of rotation give a clock of their own.
using Clock = DateTime (*)();

// "MOR TRACE FILE\t Version: 1.6.0.210  Time: DD.MM.YYYY HH:MM  PID: <pid>(0x<hex pid>)\n", then
// the header text and "\n" when it is not empty, then "\n".
std::string FormatOpeningBlock(const std::tm& local, std::int32_t process_id,
                               std::string_view header_text);
// "End of trace file, time: DD.MM.YYYY HH:MM:SS\n".
std::string FormatClosingLine(const std::tm& local);

// Output keys would encipher trace files, a format that is not defined: null or empty gives sOk,
// anything else eNotImplemented with a level-300 line through the locator's tracer.
result_t RefuseOutputKey(IServiceLocator* locator, const ConstByteRange* key) noexcept;

// prefix + body + "\n" of a record, built in `line`. Throws std::bad_alloc.
void BuildRecordLine(const TraceRecord& record, string8_t& line);

// One trace file open for writing; closed (without a closing line) when the holder goes.
class TraceFileOutput {
public:
    TraceFileOutput() = default;
    TraceFileOutput(const TraceFileOutput&) = delete;
    TraceFileOutput& operator=(const TraceFileOutput&) = delete;
    ~TraceFileOutput() { Close(); }

    // Opens `path` for writing with a FileIO disposition (files are made with mode 0660) and
    // moves to its end. A failure leaves no file open.
    result_t Open(const string_t& path, std::uint32_t disposition);
    // The opening lines for the local time of `now` and this process.
    result_t WriteHeader(const string8_t& header_text, DateTime now);
    result_t WriteFooter(DateTime now);
    // The closing line (its failure is not reported), then Close.
    void CloseWithFooter(Clock clock) noexcept;
    // One write call: sOk when everything was written, eInvalidSize when less was, the mapped
    // errno (eInvalidSize when it maps to no failure) when the call failed.
    result_t Write(const char* data, std::size_t size);
    // fsync; eInvalidState without a file.
    result_t Sync();
    // The file's size now (fstat).
    result_t GetSize(std::uint64_t* size);
    void Close() noexcept;

    bool is_open() const { return descriptor_ >= 0; }

private:
    int descriptor_ = -1;
};

}  // namespace orx::trace_detail
