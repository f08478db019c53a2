/*
 * Turns the exception being handled into a result code, optionally tracing its text on the way.
 * The functions are meant to be called from inside a catch block, where rethrowing lets the
 * handlers sort the exception by type.
 */
#include "orx/exception_mapping.h"

#include <new>
#include <stdexcept>

#include "orx/exception.h"
#include "orx/exception_display.h"
#include "orx/iservice_locator.h"
#include "orx/itracer.h"
#include "orx/objptr.h"
#include "orx/trace_message.h"

namespace orx {

result_t CurrentExceptionToResult() noexcept
{
    // A bare throw with no exception in flight would end the process through std::terminate.
    if (!std::current_exception())
        return eUnexpected;
    try {
        // Handlers are tried in order, so ResultCodeException has to stand before Exception, or
        // the code it carries would be lost.
        throw;
    } catch (const contract::RequireViolation&) {
        return eRequireViolation;
    } catch (const contract::InvariantViolation&) {
        return eInvariantViolation;
    } catch (const contract::EnsureViolation&) {
        return eEnsureViolation;
    } catch (const ResultCodeException& e) {
        // An exception carrying sOk must not reach the caller as success.
        return e.GetResult() == sOk ? eUnexpected : e.GetResult();
    } catch (const Exception&) {
        return eUnknownException;
    } catch (const std::bad_alloc&) {
        return eOutOfMemory;
    } catch (const std::length_error&) {
        // A container asked to grow past its maximum size is reported like a failed allocation.
        return eOutOfMemory;
    } catch (...) {
        return eUnknownException;
    }
}

result_t ManageCurrentException() noexcept { return CurrentExceptionToResult(); }

result_t TraceCurrentException(ITracer* tracer, std::uint32_t level, const char* prefix) noexcept
{
    // The code is settled before tracing and returned even when there is no tracer.
    const result_t result = CurrentExceptionToResult();
    if (!tracer || !std::current_exception())
        return result;
    if (!prefix)
        prefix = "";
    try {
        throw;
    } catch (const Exception& e) {
        ORX_TRACE(tracer, level) << prefix << e;
    } catch (const std::exception& e) {
        ORX_TRACE(tracer, level) << prefix << e.what();
    } catch (...) {
    }
    return result;
}

result_t TraceExceptionWithLocator(IServiceLocator* locator, const char* prefix) noexcept
{
    objptr_t<ITracer> tracer;
    // Without a locator or a tracer the exception is still mapped, just not traced.
    if (!locator || Failed(locator->GetInterface(ITracer::service_id, 0,
                                                 reinterpret_cast<void**>(tracer.Ref()))))
        return CurrentExceptionToResult();
    return TraceCurrentException(tracer.get(), kTraceError, prefix);
}

}  // namespace orx
