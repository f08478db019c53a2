// The guard of the loader's operations: a standard-library exception becomes the exception line
// and 0xA0000003; an engine-library exception its own code; anything else the framework's
// mapping, so that nothing crosses an interface slot.
#pragma once

#include <exception>

#include "ZUtils/zaf_error.h"
#include "engine_callbacks.h"
#include "orx/exception_mapping.h"
#include "zaf_loader/loader_ids.h"

namespace zaf_engine::loader {

template <class Body>
orx::result_t GuardLoaderOperation(const char* operation, Body&& body) noexcept
{
    try {
        return body();
    } catch (const std::exception& e) {
        TraceExceptionLine(operation, e.what());
        return LoaderFailure(ZAF_ERROR_NO_MEMORY);
    } catch (const ZAFErrorException& e) {
        return LoaderFailure(static_cast<std::uint32_t>(e.code()));
    } catch (...) {
        return orx::ManageCurrentException();
    }
}

}  // namespace zaf_engine::loader
