// A decorating trace sink: expands a prefix format (date, time, level name, thread and process
// ids, host name, C escapes) for each record and passes the record with that prefix to the next
// sink.
#pragma once

#include "orx/basic_string.h"
#include "orx/itrace_formatter.h"
#include "orx/itrace_sink.h"
#include "orx/object.h"
#include "orx/object_root.h"
#include "orx/objptr.h"
#include "orx/writer_preferring_lock.h"

namespace orx {

constexpr clsid_t kTraceFormatterClassId = 0x3D3C6B28;

class TraceFormatter : public ITraceSink,
                       public ITraceFormatter,
                       public ObjectRootEx<AllocatorStrategy> {
public:
    using Interfaces = InterfaceList<ITraceSink, ITraceFormatter>;
    using CreationPolicy = InitializingObjectFactory<LocatorObjectFactory>;

    static constexpr const char* kDefaultFormat = "%X\t%I\t%p\t";

    // sFalse without a next sink; otherwise the next sink's result. A record whose prefix
    // cannot be made goes nowhere: eInvalidArg for a time before 1601 or one that local time
    // cannot represent, eBufferTooSmall for a directive that does not fit the prefix buffer.
    result_t Write(const TraceRecord* record) override;
    result_t GetFormat(string8_t& out) override;
    result_t SetFormat(const char* format) override;
    result_t GetNext(ITraceSink** out) override;
    result_t SetNext(ITraceSink* next) override;

protected:
    // Throws GetInterfaceException when the locator has no allocator.
    explicit TraceFormatter(IServiceLocator* locator);
    ~TraceFormatter() = default;

    // Creates the lock; the error number's result code when that fails.
    result_t Initialize();

private:
    string8_t format_;
    objptr_t<ITraceSink> next_;
    WriterPreferringLock lock_;
};

}  // namespace orx
