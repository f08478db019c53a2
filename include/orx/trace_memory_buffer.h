// A final trace sink that keeps the newest trace lines in one block of memory, for a reader of a
// memory image of the process.
#pragma once

#include <pthread.h>

#include "orx/detail/trace_memory_block.h"
#include "orx/itrace_memory_buffer.h"
#include "orx/itrace_sink.h"
#include "orx/object.h"
#include "orx/object_root.h"

namespace orx {

constexpr clsid_t kTraceMemoryBufferClassId = 0xD175B2A3;

class TraceMemoryBuffer : public ITraceSink,
                          public ITraceMemoryBuffer,
                          public ObjectRootEx<AllocatorStrategy> {
public:
    using Interfaces = InterfaceList<ITraceSink, ITraceMemoryBuffer>;
    using CreationPolicy = LocatorObjectFactory;

    // Writes prefix, body and a newline; eBufferTooSmall for a line longer than half the
    // capacity.
    result_t Write(const TraceRecord* record) override;
    result_t SetCapacity(std::uint32_t capacity) override;
    result_t GetCapacity(std::uint32_t* out) override;
    result_t GetBuffer(std::uintptr_t* out) override;

protected:
    // Throws GetInterfaceException without an allocator, std::bad_alloc without memory for the
    // block, SystemException when the mutex cannot be made.
    explicit TraceMemoryBuffer(IServiceLocator* locator);
    ~TraceMemoryBuffer();

private:
    trace_detail::TraceMemoryBlock block_;
    pthread_mutex_t mutex_;
};

}  // namespace orx
