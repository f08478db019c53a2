/*
 * Appends trace records as text lines to a file that gets a header when it is opened and a footer
 * when it is closed. Create makes the object and runs Initialize, which stores the name and header
 * text and opens the file. SetFileName closes that file and opens the next one through the same
 * Open, so the new file starts with the same header text. One recursive mutex guards the open
 * output, its name and the header text.
 */
#include "orx/trace_file_writer.h"

#include "orx/exception_mapping.h"
#include "orx/file_io.h"
#include "trace_writer_creation.h"

namespace orx {

TraceFileWriter::TraceFileWriter(IServiceLocator* locator)
    : ObjectRootEx(locator), file_name_(GetAllocator()), header_text_(GetAllocator())
{
}

TraceFileWriter::~TraceFileWriter() { output_.CloseWithFooter(&DateTime::Current); }

result_t TraceFileWriter::Initialize(const char16_t* file_name, const char* header_text)
{
    if (!file_name)
        return eInvalidArg;
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    file_name_ = string_t(file_name, GetAllocator());
    if (header_text)
        header_text_ = string8_t(header_text, GetAllocator());
    return Open();
}

// The callers, Initialize and SetFileName, hold the mutex; Open takes no lock itself.
result_t TraceFileWriter::Open()
{
    const result_t opened = output_.Open(file_name_, detail::FileIO::kOpenAlways);
    if (Failed(opened))
        return opened;
    return output_.WriteHeader(header_text_, DateTime::Current());
}

result_t TraceFileWriter::Write(const TraceRecord* record)
{
    if (!IsWritableRecord(record))
        return eInvalidArg;
    return CallGuarded([&] {
        std::lock_guard<std::recursive_mutex> guard(mutex_);
        // With no file open the record is dropped and sFalse returned, not an error.
        if (!output_.is_open())
            return sFalse;
        string8_t line(GetAllocator());
        trace_detail::BuildRecordLine(*record, line);
        return output_.Write(line.data(), line.size());
    });
}

result_t TraceFileWriter::SetFileName(const char16_t* name)
{
    if (!name)
        return eInvalidArg;
    return CallGuarded([&] {
        string_t replacement(name, GetAllocator());
        std::lock_guard<std::recursive_mutex> guard(mutex_);
        // An unchanged name leaves the file open, with no footer and no second header.
        if (replacement == file_name_)
            return sFalse;
        output_.CloseWithFooter(&DateTime::Current);
        file_name_.swap(replacement);
        return Open();
    });
}

result_t TraceFileWriter::GetFileName(string_t& out)
{
    return CallGuarded([&] {
        std::lock_guard<std::recursive_mutex> guard(mutex_);
        out = file_name_;
        return sOk;
    });
}

result_t TraceFileWriter::Flush()
{
    return CallGuarded([&] {
        std::lock_guard<std::recursive_mutex> guard(mutex_);
        return output_.Sync();
    });
}

result_t TraceFileWriter::Create(IServiceLocator* locator, const char16_t* file_name,
                                 const char* header_text, const ConstByteRange* output_key,
                                 ITraceSink** out) noexcept
{
    // The lambda can capture by reference because it runs before CreateTraceFileSink returns. A
    // null file name makes Initialize fail, and the new writer is then released.
    return trace_detail::CreateTraceFileSink<TraceFileWriter>(
        locator, output_key, out,
        [&](TraceFileWriter& writer) { return writer.Initialize(file_name, header_text); });
}

}  // namespace orx
