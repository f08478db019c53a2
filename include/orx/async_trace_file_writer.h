// The asynchronous trace file writer: a final trace sink whose Write only copies the line into a
// ring in memory, while a writer thread of its own moves the bytes to the file. And its factory.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "orx/basic_string.h"
#include "orx/detail/trace_file_output.h"
#include "orx/itrace_file.h"
#include "orx/trace_file_writer_factory.h"
#include "orx/itrace_flush.h"
#include "orx/itrace_sink.h"
#include "orx/object.h"
#include "orx/object_root.h"

namespace orx {

class ConditionEvent;

constexpr clsid_t kAsyncTraceFileWriterFactoryClassId = 0xB493890B;

class AsyncTraceFileWriter : public ITraceSink,
                             public ITraceFile,
                             public ITraceFlush,
                             public ObjectRootEx<AllocatorStrategy> {
public:
    using Interfaces = InterfaceList<ITraceSink, ITraceFile, ITraceFlush>;

    static constexpr std::uint32_t kRingSize = 0x20000;
    static constexpr std::uint32_t kRingMask = kRingSize - 1;

    // Queues prefix, body and a newline, waiting only while the ring is full; returns the result
    // of the writer thread's latest write to the file (sOk before the first).
    result_t Write(const TraceRecord* record) override;
    // sOk at once for the current name; otherwise the result of opening the new file, once the
    // writer thread has closed the old one. Records queued before go to the old file.
    result_t SetFileName(const char16_t* name) override;
    result_t GetFileName(string_t& out) override;
    // Returns once everything queued before the call is in the file and the file is synced.
    result_t Flush() override;

    // A started writer with its first file asked for, handed out as ITraceSink. A writer
    // thread that cannot be started is traced as a failed construction.
    static result_t Create(IServiceLocator* locator, const char16_t* file_name,
                           const char* header_text, const ConstByteRange* output_key,
                           ITraceSink** out) noexcept;
    // Run once by Create: the events and the writer thread, then the first file.
    result_t Start();
    result_t Initialize(const char16_t* file_name, const char* header_text);

protected:
    // Throws GetInterfaceException without an allocator, std::bad_alloc without memory for the
    // ring.
    explicit AsyncTraceFileWriter(IServiceLocator* locator);
    // The writer thread writes out the ring and the closing line before it ends.
    ~AsyncTraceFileWriter();

private:
    using StateLock = std::unique_lock<std::mutex>;

    // Both with the state lock held.
    void WakeUp(bool forced);
    result_t Append(StateLock& state, const char* begin, const char* end);
    result_t RequestSwitch(const char16_t* name, bool unless_current);

    // The writer thread and the steps of its passes.
    void Run();
    void SwitchFile(StateLock& state);
    void WriteSpans(StateLock& state);
    bool Drain();

    // Guarded by the state mutex.
    string_t file_name_;
    string8_t header_text_;
    std::uint32_t read_ = 0;
    std::uint32_t write_ = 0;
    result_t last_open_ = sOk;
    result_t last_write_ = sOk;
    bool woken_ = false;
    bool switch_requested_ = false;
    bool stop_ = false;
    bool flush_requested_ = false;
    // Bytes between read_ and write_ belong to the writer thread, the others to the writers.
    std::vector<char> ring_;

    // Lock order: one of the three kinds, then the state mutex, then an event's.
    std::mutex switch_mutex_;
    std::mutex write_mutex_;
    std::mutex flush_mutex_;
    std::mutex state_mutex_;
    // Something to do; a file switch done; bytes taken out of the ring; all written and synced.
    std::unique_ptr<ConditionEvent> wake_;
    std::unique_ptr<ConditionEvent> switched_;
    std::unique_ptr<ConditionEvent> space_;
    std::unique_ptr<ConditionEvent> flushed_;
    std::thread thread_;

    // The writer thread's own.
    trace_detail::TraceFileOutput output_;
};

using AsyncTraceFileWriterFactory = TraceFileWriterFactoryOf<AsyncTraceFileWriter>;

}  // namespace orx
