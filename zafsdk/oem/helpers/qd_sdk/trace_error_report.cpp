#include "oem/helpers/qd_sdk/trace_error_report.h"

#include <cstdio>
#include <exception>
#include <utility>

#include "orx/exception.h"
#include "orx/exception_display.h"
#include "orx/exception_mapping.h"
#include "orx/itrace_sink.h"
#include "orx/objptr.h"

namespace qd_sdk {
namespace {

// Whether a record at `level` reaches an output.
bool Takes(orx::ITracer* tracer, std::uint32_t level)
{
    if (!tracer)
        return false;
    std::uint32_t current = 0;
    orx::objptr_t<orx::ITraceSink> sink;
    return orx::Succeeded(tracer->GetLevel(&current)) && current >= level &&
           orx::Succeeded(tracer->GetSink(sink.Ref())) && sink;
}

// The text of the exception being handled, as a trace record shows it.
std::string CurrentExceptionText()
{
    try {
        throw;
    } catch (const orx::Exception& e) {
        const orx::string8_t text = orx::text::ExceptionDisplayText(e);
        return std::string(text.data(), text.size());
    } catch (const std::exception& e) {
        return e.what();
    }
}

}  // namespace

void TraceErrorReport::ReportCurrentException(orx::ITracer* tracer,
                                              const std::string& prefix) noexcept
{
    if (!std::current_exception())
        return;
    if (Takes(tracer, orx::kTraceError)) {
        orx::TraceCurrentException(tracer, orx::kTraceError, prefix.c_str());
        return;
    }
    try {
        std::string failure = CurrentExceptionText();
        std::lock_guard<std::mutex> guard(mutex_);
        if (failure == untraced_)
            return;
        std::fprintf(stderr, "ZAF SDK: %s%s\n", prefix.c_str(), failure.c_str());
        untraced_ = std::move(failure);
    } catch (...) {
        // No text to be had (no memory, an exception of no known type): nothing is written.
    }
}

void TraceErrorReport::Clear() noexcept
{
    std::lock_guard<std::mutex> guard(mutex_);
    untraced_.clear();
}

}  // namespace qd_sdk
