#include "orx/exception_mapping.h"

#include <cstring>
#include <new>
#include <stdexcept>

#include "orx/exception.h"
#include "orx/exception_display.h"
#include "orx/iservice_locator.h"
#include "orx/itracer.h"

namespace orx {
namespace {

// Writes prefix and text as one record; a refused level formats nothing.
void WriteRecord(ITracer* tracer, std::uint32_t level, const char* prefix, const char* text)
{
    char* record = nullptr;
    if (tracer->AllocMessage(level, &record, kTraceRecordSize) != sOk || !record)
        return;
    const std::size_t prefix_length = std::strlen(prefix);
    const std::size_t text_length = std::strlen(text);
    const std::size_t length = prefix_length + text_length;
    if (length > kTraceRecordSize &&
        tracer->AllocMessage(kTraceAny, &record, static_cast<std::uint32_t>(length)) != sOk)
        return;
    std::memcpy(record, prefix, prefix_length);
    std::memcpy(record + prefix_length, text, text_length);
    tracer->WriteMessage(record, static_cast<std::int32_t>(length));
}

}  // namespace

result_t CurrentExceptionToResult() noexcept
{
    if (!std::current_exception())
        return eUnexpected;
    try {
        throw;
    } catch (const contract::RequireViolation&) {
        return eRequireViolation;
    } catch (const contract::InvariantViolation&) {
        return eInvariantViolation;
    } catch (const contract::EnsureViolation&) {
        return eEnsureViolation;
    } catch (const ResultCodeException& e) {
        return e.GetResult() == sOk ? eUnexpected : e.GetResult();
    } catch (const Exception&) {
        return eUnknownException;
    } catch (const std::bad_alloc&) {
        return eOutOfMemory;
    } catch (const std::length_error&) {
        return eOutOfMemory;
    } catch (...) {
        return eUnknownException;
    }
}

result_t ManageCurrentException() noexcept { return CurrentExceptionToResult(); }

result_t TraceCurrentException(ITracer* tracer, std::uint32_t level, const char* prefix) noexcept
{
    const result_t result = CurrentExceptionToResult();
    if (!tracer || !std::current_exception())
        return result;
    try {
        throw;
    } catch (const Exception& e) {
        try {
            string8_t display;
            for (const Exception* part = &e; part; part = part->GetNested()) {
                if (part != &e)
                    display.push_back(';');
                display.append(text::ExceptionDisplayPart(*part));
            }
            WriteRecord(tracer, level, prefix ? prefix : "", display.c_str());
        } catch (...) {
        }
    } catch (const std::exception& e) {
        const char* text = e.what();
        WriteRecord(tracer, level, prefix ? prefix : "", text ? text : "(null)");
    } catch (...) {
    }
    return result;
}

result_t TraceExceptionWithLocator(IServiceLocator* locator, const char* prefix) noexcept
{
    ITracer* tracer = nullptr;
    if (!locator ||
        Failed(locator->GetInterface(ITracer::service_id, 0, reinterpret_cast<void**>(&tracer))) ||
        !tracer)
        return CurrentExceptionToResult();
    const result_t result = TraceCurrentException(tracer, kTraceError, prefix);
    tracer->Release();
    return result;
}

}  // namespace orx
