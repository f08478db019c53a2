// The errors of the SDK's own trace set-up: a trace configuration that cannot be read, a log file
// that cannot be made. Each is traced at level 300 when the trace takes such a record. When it
// does not (the failure itself left tracing off), it goes to standard error, the one channel
// left, as one line "ZAF SDK: <text>": there each failure once, not at every reading of the
// configuration, until a reading succeeds or the failure changes.
#pragma once

#include <mutex>
#include <string>

#include "orx/itracer.h"

namespace qd_sdk {

class TraceErrorReport {
public:
    // Inside a handler: `prefix` and the text of the exception being handled. `tracer` may be
    // null (nothing takes the record).
    void ReportCurrentException(orx::ITracer* tracer, const std::string& prefix) noexcept;
    // The trace configuration was read: its next failure is new.
    void Clear() noexcept;

private:
    std::mutex mutex_;
    // The failure last written to standard error, without its prefix.
    std::string untraced_;
};

}  // namespace qd_sdk
