// The creation steps shared by the factories of the trace file writers and the trace file set.
#pragma once

#include "orx/detail/trace_file_output.h"
#include "orx/itrace_sink.h"
#include "orx/object.h"

namespace orx::trace_detail {

// Makes a Sink with the locator's allocator, runs `initialize(sink)` on it (a negative result
// releases it) and hands it out as ITraceSink. A non-empty output key is refused first.
template <class Sink, class Initialize>
result_t CreateTraceFileSink(IServiceLocator* locator, const ConstByteRange* output_key,
                             ITraceSink** out, Initialize initialize) noexcept
{
    if (!out)
        return eInvalidArg;
    const result_t key = RefuseOutputKey(locator, output_key);
    if (Failed(key))
        return key;
    Object<Sink, LocatorObjectFactory>* sink = nullptr;
    const result_t created = LocatorObjectFactory::Create<Sink>(locator, &sink);
    if (Failed(created))
        return created;
    const result_t initialized = CallGuarded([&] { return initialize(*sink); });
    if (Failed(initialized)) {
        sink->Release();
        return initialized;
    }
    return detail::HandOut(sink, ITraceSink::interface_id, reinterpret_cast<void**>(out));
}

}  // namespace orx::trace_detail
