// A trace sink that writes into a rolling set of files in one folder: a new file when the current
// one has grown past a size or a calendar period has passed, and the oldest files removed after
// each change until a file-count and a total-size limit are kept. And the factory that makes it.
#pragma once

#include <cstdint>
#include <ctime>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "orx/datetime.h"
#include "orx/detail/trace_file_output.h"
#include "orx/itrace_file_set.h"
#include "orx/itrace_file_set_factory.h"
#include "orx/itrace_flush.h"
#include "orx/itrace_sink.h"
#include "orx/object.h"
#include "orx/object_root.h"

namespace orx {

constexpr clsid_t kTraceFileSetFactoryClassId = 0xC916B7E2;

// The files of a set are the regular files of its folder named exactly as the set names them:
// Prefix, "YYYY-MM-DDTHHMMSS", optionally "_" and four or more digits, ".log". Nothing else in
// the folder is ever counted, removed or continued, whatever its name begins with.
class TraceFileSet : public ITraceSink,
                     public ITraceFileSet,
                     public ITraceFlush,
                     public ObjectRootEx<AllocatorLocatorStrategy> {
public:
    using Interfaces = InterfaceList<ITraceSink, ITraceFileSet, ITraceFlush>;

    // The names tried within one second of opening.
    static constexpr std::uint32_t kMaxNamesPerSecond = 1000;

    // A non-empty prefix, and a total-size limit only together with a file-size limit that is
    // not larger.
    static bool IsValid(const TraceFileSetConfig& settings);

    // Rotates first when due; sFalse while no file is open.
    result_t Write(const TraceRecord* record) override;
    result_t Flush() override;
    result_t SetSettings(const TraceFileSetConfig* settings) override;
    result_t GetSettings(TraceFileSetConfig* out) override;
    result_t SetHeaderText(const char* text) override;
    result_t GetHeaderText(string8_t& out) override;
    result_t SetOutputKey(const ConstByteRange* key) override;
    result_t GetOutputKey(vector_t<std::uint8_t>& out) override;

    // Run once by the factory: takes the settings and opens the first file (or continues the
    // newest one). sFalse when no file could be opened yet.
    result_t Initialize(const TraceFileSetConfig& settings, const char* header_text,
                        trace_detail::Clock clock);

protected:
    // Throws GetInterfaceException without an allocator or a locator.
    explicit TraceFileSet(IServiceLocator* locator);
    // The open file gets its closing line.
    ~TraceFileSet();

private:
    // Full path -> size, ordered by UTF-16 code unit: oldest first.
    using Members = std::map<std::u16string, std::uint64_t>;

    string_t MakeFileName(DateTime time, std::uint32_t number) const;
    bool IsMemberName(std::u16string_view name) const;
    string_t PathInFolder(std::u16string_view name) const;
    result_t ScanFolder(Members& members, std::uint64_t& total) const;
    bool IsRotationDue(DateTime now) const;
    result_t OpenNewFile();
    // sFalse when OpenNewFile failed in any way.
    result_t TryOpenNewFile();
    result_t OpenLastFile();
    result_t RotateIfNeeded();
    void SetOpenTime(DateTime time);

    TraceFileSetConfig settings_;
    string8_t header_text_;
    trace_detail::TraceFileOutput output_;
    DateTime open_time_{DateTime::kNoTimeTicks};
    // open_time_ broken down once, not on every record's rotation check.
    std::tm open_local_{};
    DateTime last_failure_time_{DateTime::kNoTimeTicks};
    std::uint64_t current_size_ = 0;
    // The open file: never removed by the rotation that opened it.
    std::u16string current_path_;
    std::recursive_mutex mutex_;
    std::uint32_t sequence_ = 0;
    trace_detail::Clock clock_ = &DateTime::Current;
};

class TraceFileSetFactory : public ITraceFileSetFactory,
                            public ObjectRootEx<AllocatorLocatorStrategy> {
public:
    using Interfaces = InterfaceList<ITraceFileSetFactory>;
    using CreationPolicy = LocatorObjectFactory;

    result_t Create(const TraceFileSetConfig* settings, ITraceSink** out) override;
    result_t Create(const TraceFileSetConfig* settings, const char* header_text,
                    ITraceSink** out) override;
    result_t Create(const TraceFileSetConfig* settings, const char* header_text,
                    const ConstByteRange* output_key, ITraceSink** out) override;

    // The clock of the sets made from now on (the real-time clock by default).
    void set_clock(trace_detail::Clock clock) { clock_ = clock; }

protected:
    explicit TraceFileSetFactory(IServiceLocator* locator) : ObjectRootEx(locator) {}
    ~TraceFileSetFactory() = default;

private:
    trace_detail::Clock clock_ = &DateTime::Current;
};

}  // namespace orx
