// A final trace sink that writes each trace line to the process's standard output.
#pragma once

#include "orx/itrace_sink.h"
#include "orx/object.h"
#include "orx/object_root.h"

namespace orx {

constexpr clsid_t kConsoleTraceSinkClassId = 0x45D26B24;

class ConsoleTraceSink : public ITraceSink, public ObjectRootEx<AllocatorStrategy> {
public:
    using Interfaces = InterfaceList<ITraceSink>;
    using CreationPolicy = LocatorObjectFactory;

    // Prefix, body and a newline, flushed, under the one console lock of the process, so that
    // lines of all threads and all console sinks never interleave. eUnspecifiedError when the
    // stream failed; it is made usable again for the next line.
    result_t Write(const TraceRecord* record) override;

protected:
    explicit ConsoleTraceSink(IServiceLocator* locator) : ObjectRootEx(locator) {}
    ~ConsoleTraceSink() = default;
};

}  // namespace orx
