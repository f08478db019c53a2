// Turning the exception in flight into a result code, and tracing it, at component boundaries.
#pragma once

#include <cstdint>

#include "orx/result_codes.h"

namespace orx {

class ITracer;
class IServiceLocator;

// Maps the exception being handled (call only from a handler):
//   contract::RequireViolation 0x80000073, InvariantViolation 0x80000074,
//   EnsureViolation 0x80000075;
//   ResultCodeException: its code (0 gives eUnexpected; a success code other than 0 passes);
//   any other orx::Exception eUnknownException; std::bad_alloc and std::length_error eOutOfMemory;
//   any other std::exception, and anything else, eUnknownException.
result_t CurrentExceptionToResult() noexcept;

// The catch-all entry of every component boundary: the mapping above.
result_t ManageCurrentException() noexcept;

// The mapping, plus one record at `level` through `tracer` (may be null): `prefix` (null: empty)
// followed by the exception's text. Exceptions of no std::exception type are mapped, not traced.
result_t TraceCurrentException(ITracer* tracer, std::uint32_t level, const char* prefix) noexcept;

// TraceCurrentException at level 300 through the locator's tracer; without a locator or a tracer
// the exception is only mapped.
result_t TraceExceptionWithLocator(IServiceLocator* locator, const char* prefix) noexcept;

// The code of a creation that failed with `mapped`, the mapping of what it threw: no object was
// made, so a success code, which the mapping lets pass, becomes eUnexpected. Every creation form
// ends its handler with it.
constexpr result_t CreationFailure(result_t mapped) noexcept
{
    return Failed(mapped) ? mapped : eUnexpected;
}

// Runs `body` (returning result_t) and turns anything it throws into the mapped code: the guard
// of every interface operation and exported function.
template <class Body>
result_t CallGuarded(Body&& body) noexcept
{
    try {
        return body();
    } catch (...) {
        return ManageCurrentException();
    }
}

}  // namespace orx
