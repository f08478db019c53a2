// A final trace sink that hands every record to the system logger, under an identity and a
// facility that it keeps.
#pragma once

#include <cstdint>
#include <string>

#include "orx/isyslog_trace_sink.h"
#include "orx/itrace_sink.h"
#include "orx/object.h"
#include "orx/object_root.h"
#include "orx/writer_preferring_lock.h"

namespace orx {

constexpr clsid_t kSyslogTraceSinkClassId = 0xE7E1F030;

class SyslogTraceSink : public ITraceSink,
                        public ISyslogTraceSink,
                        public ObjectRootEx<NoServiceStrategy> {
public:
    using Interfaces = InterfaceList<ITraceSink, ISyslogTraceSink>;
    using CreationPolicy = InitializingObjectFactory<SimpleObjectFactory>;

    static constexpr const char* kDefaultIdent = "MOR";
    static constexpr std::int32_t kDefaultFacility = 176;  // LOG_LOCAL6

    // The syslog priority of a trace level (its multiple of 100): 0 to 3 map to themselves,
    // 400 and 500 to LOG_WARNING, 600 LOG_NOTICE, 700 LOG_INFO, anything else LOG_DEBUG.
    static int PriorityOfLevel(std::uint32_t level);

    // Prefix and body as one message, passed to syslog as an argument of "%s\n", never as the
    // format.
    result_t Write(const TraceRecord* record) override;
    result_t SetIdent(const char* ident) override;
    result_t GetIdent(string8_t& out) override;
    result_t SetFacility(std::int32_t facility) override;
    result_t GetFacility(std::int32_t* out) override;

protected:
    // Opens the log as "MOR", with the process id, under LOG_LOCAL6.
    explicit SyslogTraceSink(IServiceLocator* locator);
    ~SyslogTraceSink();

    // Creates the lock; the error number's result code when that fails.
    result_t Initialize() { return lock_.Create(); }

private:
    // The system logger keeps a pointer to the identity while the log is open with it.
    std::string ident_;
    std::int32_t facility_ = kDefaultFacility;
    WriterPreferringLock lock_;
};

}  // namespace orx
