/*
 * Puts a formatted prefix on each trace record and passes the record on to one next sink. Write
 * breaks down the record's time, expands the format into a local buffer and hands a changed copy
 * of the record to that sink. Format and next sink are shared under a read/write lock: Write and
 * the getters read, the setters swap. Initialize must succeed before the other calls, since they
 * all use the lock it creates.
 */
#include "orx/trace_formatter.h"

#include <stdexcept>
#include <unistd.h>

#include "orx/exception_mapping.h"
#include "orx/lock_traits.h"
#include "trace_prefix.h"

namespace orx {

namespace {

// Called only when the format holds "%N".
int GetHostName(char* name, std::size_t size) { return gethostname(name, size); }

}  // namespace

TraceFormatter::TraceFormatter(IServiceLocator* locator)
    : ObjectRootEx(locator), format_(kDefaultFormat, GetAllocator())
{
}

result_t TraceFormatter::Initialize() { return lock_.Create(); }

result_t TraceFormatter::Write(const TraceRecord* record)
{
    if (!record)
        return eInvalidArg;
    // Nothing may leave Write: the record comes from whatever module traces, on any thread.
    try {
        // Held until the next sink returns, so that sink must not call SetFormat or SetNext from
        // its Write: they need the write lock.
        ReadLockGuard guard(lock_.get());
        if (!next_)
            return sFalse;
        const trace_detail::PrefixTime time = trace_detail::BreakDownRecordTime(record->time);
        trace_detail::FixedTextBuffer prefix;
        trace_detail::ExpandPrefix(format_.data(), format_.size(), *record, time, &GetHostName,
                                   prefix);
        // The caller's record stays unchanged. The prefix pointers lead into a buffer on this
        // stack frame, so they are valid only until the next sink's Write returns.
        TraceRecord decorated = *record;
        decorated.prefix_begin = prefix.data();
        decorated.prefix_end = prefix.data() + prefix.length();
        return next_->Write(&decorated);
    } catch (const std::out_of_range&) {
        // A prefix that does not fit drops the whole record; the next sink is not called.
        return eBufferTooSmall;
    } catch (...) {
        return ManageCurrentException();
    }
}

result_t TraceFormatter::GetFormat(string8_t& out)
{
    return CallGuarded([&] {
        ReadLockGuard guard(lock_.get());
        out = format_;
        return sOk;
    });
}

result_t TraceFormatter::SetFormat(const char* format)
{
    if (!format)
        return eInvalidArg;
    return CallGuarded([&] {
        // Made before the lock is taken, so that running out of memory keeps the old format.
        string8_t replacement(format, GetAllocator());
        WriteLockGuard guard(lock_.get());
        format_.swap(replacement);
        return sOk;
    });
}

result_t TraceFormatter::GetNext(ITraceSink** out)
{
    if (!out)
        return eInvalidArg;
    return CallGuarded([&] {
        ReadLockGuard guard(lock_.get());
        // The reference is added under the lock, so that SetNext cannot release the sink between
        // the read and AddRef. The caller must release it.
        ITraceSink* next = next_.get();
        if (next)
            next->AddRef();
        *out = next;
        return sOk;
    });
}

result_t TraceFormatter::SetNext(ITraceSink* next)
{
    return CallGuarded([&] {
        objptr_t<ITraceSink> replacement(next);
        {
            WriteLockGuard guard(lock_.get());
            next_.swap(replacement);
        }
        // The old sink is released outside the lock.
        return sOk;
    });
}

}  // namespace orx
