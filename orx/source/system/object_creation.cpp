/*
 * Reports a failed construction as an error trace, with the tracer taken from the locator. Without
 * a locator or a tracer it returns silently, as there is nowhere to write.
 */
#include <ios>

#include "orx/iservice_locator.h"
#include "orx/itracer.h"
#include "orx/object.h"
#include "orx/objptr.h"
#include "orx/trace_message.h"

namespace orx::detail {

void TraceConstructionFailure(IServiceLocator* locator, result_t result) noexcept
{
    objptr_t<ITracer> tracer;
    if (!locator || Failed(locator->GetInterface(ITracer::service_id, 0,
                                                 reinterpret_cast<void**>(tracer.Ref()))))
        return;
    ORX_TRACE(tracer.get(), kTraceError) << "Failed to construct object; result = " << std::hex
                                         << result;
}

}  // namespace orx::detail
