// The synchronous trace file writer: a final trace sink that appends each record to one file
// with one write call before Write returns, and the factory that makes it.
#pragma once

#include <mutex>

#include "orx/basic_string.h"
#include "orx/detail/trace_file_output.h"
#include "orx/itrace_file.h"
#include "orx/trace_file_writer_factory.h"
#include "orx/itrace_flush.h"
#include "orx/itrace_sink.h"
#include "orx/object.h"
#include "orx/object_root.h"

namespace orx {

constexpr clsid_t kTraceFileWriterFactoryClassId = 0x50BCFEFB;

class TraceFileWriter : public ITraceSink,
                        public ITraceFile,
                        public ITraceFlush,
                        public ObjectRootEx<AllocatorStrategy> {
public:
    using Interfaces = InterfaceList<ITraceSink, ITraceFile, ITraceFlush>;

    // sFalse, and the record is dropped, while no file is open.
    result_t Write(const TraceRecord* record) override;
    // sFalse for the current name. A file that cannot be opened leaves the writer without one.
    result_t SetFileName(const char16_t* name) override;
    result_t GetFileName(string_t& out) override;
    result_t Flush() override;

    // A writer with its file open, handed out as ITraceSink.
    static result_t Create(IServiceLocator* locator, const char16_t* file_name,
                           const char* header_text, const ConstByteRange* output_key,
                           ITraceSink** out) noexcept;
    // Run once by Create: keeps the name and header text and opens the file.
    result_t Initialize(const char16_t* file_name, const char* header_text);

protected:
    // Throws GetInterfaceException when the locator has no allocator.
    explicit TraceFileWriter(IServiceLocator* locator);
    // The open file gets its closing line.
    ~TraceFileWriter();

private:
    result_t Open();

    string_t file_name_;
    string8_t header_text_;
    trace_detail::TraceFileOutput output_;
    std::recursive_mutex mutex_;
};

using TraceFileWriterFactory = TraceFileWriterFactoryOf<TraceFileWriter>;

}  // namespace orx
