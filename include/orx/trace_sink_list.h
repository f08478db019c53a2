// A decorating trace sink that passes every record to each sink of a list, in order.
#pragma once

#include "orx/itrace_sink.h"
#include "orx/itrace_sink_list.h"
#include "orx/object.h"
#include "orx/object_root.h"
#include "orx/objptr.h"
#include "orx/vector.h"
#include "orx/writer_preferring_lock.h"

namespace orx {

constexpr clsid_t kTraceSinkListClassId = 0x9EC3658A;

class TraceSinkList : public ITraceSink,
                      public ITraceSinkList,
                      public ObjectRootEx<AllocatorStrategy> {
public:
    using Interfaces = InterfaceList<ITraceSink, ITraceSinkList>;
    using CreationPolicy = InitializingObjectFactory<LocatorObjectFactory>;

    // Every listed sink gets the record, under the read lock; their results are not reported.
    result_t Write(const TraceRecord* record) override;
    result_t Add(ITraceSink* sink) override;
    result_t Remove(ITraceSink* sink) override;

protected:
    // Throws GetInterfaceException when the locator has no allocator.
    explicit TraceSinkList(IServiceLocator* locator);
    ~TraceSinkList() = default;

    // Creates the lock; the error number's result code when that fails.
    result_t Initialize() { return lock_.Create(); }

private:
    vector_t<objptr_t<ITraceSink>> sinks_;
    WriterPreferringLock lock_;
};

}  // namespace orx
