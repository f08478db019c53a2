#include <cstdio>

#include "orx/iservice_locator.h"
#include "orx/itracer.h"
#include "orx/object.h"

namespace orx::detail {

void TraceConstructionFailure(IServiceLocator* locator, result_t result) noexcept
{
    void* service = nullptr;
    if (!locator || Failed(locator->GetInterface(ITracer::service_id, 0, &service)) || !service)
        return;
    ITracer* tracer = static_cast<ITracer*>(service);
    char* record = nullptr;
    if (tracer->AllocMessage(kTraceError, &record, kTraceRecordSize) == sOk && record) {
        const int length = std::snprintf(record, kTraceRecordSize,
                                         "Failed to construct object; result = %x",
                                         static_cast<unsigned>(result));
        tracer->WriteMessage(record, length);
    }
    tracer->Release();
}

}  // namespace orx::detail
