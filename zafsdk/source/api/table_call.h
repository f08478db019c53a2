// The frame of the exported calls that reach no engine (messages, results, events): no lock of
// the engine table and no trace line; whatever the body throws becomes a result as in the outer
// handler of every call.
#pragma once

#include <cstdint>

#include "zafsdk/source/api/call_frame.h"

namespace zafsdk {

// body() returns a _zaf_error_t value; XInvalidHandle gives ZAF_E_BAD_PARAMETER and any other
// failure its mapped code.
template <class Body>
std::int32_t RunTableCall(Body&& body) noexcept
{
    try {
        return body();
    } catch (...) {
        return detail::OuterFailure();
    }
}

}  // namespace zafsdk
