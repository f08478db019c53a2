/*
 * Sends trace records to the system log, one syslog call for each, at a priority taken from the
 * level. The log connection belongs to the whole process, and openlog may keep the pointer to the
 * ident instead of a copy. The setters therefore close the log, change the value and open it again
 * under the write lock, while Write and the getters take the read lock.
 */
#include "orx/syslog_trace_sink.h"

#include <syslog.h>

#include "orx/exception_mapping.h"
#include "orx/lock_traits.h"

namespace orx {

static_assert(SyslogTraceSink::kDefaultFacility == LOG_LOCAL6, "the default facility");

int SyslogTraceSink::PriorityOfLevel(std::uint32_t level)
{
    constexpr int kPriorities[] = {LOG_EMERG,   LOG_ALERT,   LOG_CRIT,   LOG_ERR,
                                   LOG_WARNING, LOG_WARNING, LOG_NOTICE, LOG_INFO};
    // Level 399 gives index 3, LOG_ERR; from 800 on the index is past the table and the priority
    // is LOG_DEBUG.
    const std::uint32_t index = level / 100;
    return index < sizeof kPriorities / sizeof kPriorities[0] ? kPriorities[index] : LOG_DEBUG;
}

SyslogTraceSink::SyslogTraceSink(IServiceLocator* /*locator*/) : ident_(kDefaultIdent)
{
    ::openlog(ident_.c_str(), LOG_PID, facility_);
}

SyslogTraceSink::~SyslogTraceSink() { ::closelog(); }

result_t SyslogTraceSink::Write(const TraceRecord* record)
{
    if (!IsWritableRecord(record))
        return eInvalidArg;
    return CallGuarded([&] {
        // The two ranges are joined because %s needs one zero-terminated string; this happens
        // before the lock is taken.
        std::string text;
        text.reserve(static_cast<std::size_t>((record->prefix_end - record->prefix_begin) +
                                              (record->body_end - record->body_begin)));
        text.append(record->prefix_begin, record->prefix_end);
        text.append(record->body_begin, record->body_end);
        ReadLockGuard guard(lock_.get());
        ::syslog(PriorityOfLevel(record->level), "%s\n", text.c_str());
        return sOk;
    });
}

result_t SyslogTraceSink::SetIdent(const char* ident)
{
    if (!ident)
        return eInvalidArg;
    return CallGuarded([&] {
        // Made before the log is closed, so that running out of memory changes nothing.
        std::string replacement(ident);
        WriteLockGuard guard(lock_.get());
        if (replacement == ident_)
            return sOk;
        ::closelog();
        // The old text lives on in `replacement` until the log has been opened with the new
        // pointer.
        ident_.swap(replacement);
        ::openlog(ident_.c_str(), LOG_PID, facility_);
        return sOk;
    });
}

result_t SyslogTraceSink::GetIdent(string8_t& out)
{
    return CallGuarded([&] {
        ReadLockGuard guard(lock_.get());
        out.assign(ident_.data(), static_cast<string8_t::size_type>(ident_.size()));
        return sOk;
    });
}

result_t SyslogTraceSink::SetFacility(std::int32_t facility)
{
    return CallGuarded([&] {
        WriteLockGuard guard(lock_.get());
        if (facility != facility_) {
            ::closelog();
            facility_ = facility;
            ::openlog(ident_.c_str(), LOG_PID, facility_);
        }
        return sOk;
    });
}

result_t SyslogTraceSink::GetFacility(std::int32_t* out)
{
    if (!out)
        return eInvalidArg;
    return CallGuarded([&] {
        ReadLockGuard guard(lock_.get());
        *out = facility_;
        return sOk;
    });
}

}  // namespace orx
