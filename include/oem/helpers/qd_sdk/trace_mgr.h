// The trace manager: turns trace settings into a working trace output. It builds a chain of
// trace sinks from classes of the framework services module (a line formatter in front of a log
// file, a size-limited set of log files, syslog or the console), makes the formatter the sink of
// the process's tracer and sets the tracer's level. Each record is compared with the one applied
// before, and only what changed is rebuilt.
#pragma once

#include <cstdint>
#include <string>

#include "oem/helpers/qd_sdk/loaded_module.h"
#include "oem/helpers/qd_sdk/trace_settings.h"
#include "orx/basic_string.h"
#include "orx/iservice_locator.h"
#include "orx/itrace_sink.h"
#include "orx/locator_tracer_holder.h"
#include "orx/objptr.h"

namespace qd_sdk {

// Line formats of the destinations ("\t" is one tab).
constexpr const char* kTraceLineFormat = "%Y-%m-%d-%X\t%p\tZAFSDK\t%I\t";
constexpr const char* kSyslogLineFormat = "%p %I ";
constexpr const char* kSyslogIdentity = "ZAFSDK";
constexpr std::int32_t kSyslogFacility = 8;  // LOG_USER

class TraceMgr {
public:
    // `services_module` (the framework services module) must stay open while the manager and
    // every sink it made live. Log files are named `prefix`, the process id, `suffix` and
    // ".log"; the engine gives "zaf_" and "".
    TraceMgr(orx::IServiceLocator* locator, const LoadedModule& services_module,
             std::string suffix, std::string prefix);
    TraceMgr(const TraceMgr&) = delete;
    TraceMgr& operator=(const TraceMgr&) = delete;
    // Leaves the tracer without a sink.
    virtual ~TraceMgr();

    // Applies `record` and writes "Trace level is now '<level>'" at level 100 when the level or
    // the chain changed; the record then counts as applied. Throws, with the applied record kept,
    // when a sink cannot be made or the tracer refuses it. A log directory that cannot be listed
    // leaves tracing off (no sink, level 0) without a message.
    void ApplySettings(const TraceOutputSettings& record);

private:
    // Whether the chain must be rebuilt; sets `format` for a destination that needs one.
    bool ApplyDestination(const TraceOutputSettings& next, std::string& format);
    // Whether the directory can be listed; with `clean_old` removes the earlier log files in it.
    bool PrepareLogDirectory(const orx::string_t& directory, bool clean_old);
    // Whether `name` (UTF-8) is an earlier log file: the prefix, an extension "log" or "enc1",
    // and not a file of this process.
    bool IsOldLogFileName(const std::string& name) const;
    // The stem of this process's files: prefix, process id and suffix.
    std::string FileStem() const;

    template <class I>
    orx::objptr_t<I> Create(orx::clsid_t class_id);
    orx::objptr_t<orx::ITraceSink> CreateConsoleSink();
    orx::objptr_t<orx::ITraceSink> CreateSyslogSink();
    orx::objptr_t<orx::ITraceSink> CreateLogFileSet(const TraceOutputSettings& next);
    orx::objptr_t<orx::ITraceSink> CreateFileWriter(const orx::string_t& directory);
    orx::objptr_t<orx::ITraceSink> CreateFormatter(const std::string& format,
                                                   orx::ITraceSink* next);

    // The locator, and the tracer taken from it on first use.
    orx::LocatorTracerHolder services_;
    const LoadedModule& services_module_;
    orx::objptr_t<orx::ITraceSink> destination_sink_;
    TraceOutputSettings applied_;
    std::string suffix_;
    std::string prefix_;
};

}  // namespace qd_sdk
