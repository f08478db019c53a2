// The tracer: the one entry point of trace output. It refuses records above its level before
// anything is formatted, stamps the accepted ones with time, thread, process and level and hands
// them to its one sink.
#pragma once

#include <atomic>
#include <cstdint>

#include "orx/iobject.h"
#include "orx/itrace_sink.h"
#include "orx/itracer.h"
#include "orx/itracer_control.h"
#include "orx/object.h"
#include "orx/object_root.h"
#include "orx/objptr.h"
#include "orx/writer_preferring_lock.h"

namespace orx {

constexpr clsid_t kTracerClassId = 0x16FAFD30;

// The class factory's tracer; the root service locator makes its default tracer from the same
// class with memory from operator new. A record buffer is one allocator block: the record's
// level (32 bits) and then the text area that callers see.
class Tracer : public ITracer, public ITracerControl, public ObjectRootEx<AllocatorStrategy> {
public:
    using Interfaces = InterfaceList<ITracer, ITracerControl>;
    using CreationPolicy = InitializingObjectFactory<LocatorObjectFactory>;

    static constexpr std::uint32_t kInitialLevel = kTraceAny;

    result_t AllocMessage(std::uint32_t level, char** record, std::uint32_t size) override;
    result_t WriteMessage(char* record, std::int32_t length) override;
    // Shared by ITracer and ITracerControl.
    result_t SetSink(ITraceSink* sink) override;
    result_t GetSink(ITraceSink** out) override;
    result_t SetLevel(std::uint32_t level) override;
    result_t GetLevel(std::uint32_t* out) override;

protected:
    // Throws GetInterfaceException when the locator has no allocator.
    explicit Tracer(IServiceLocator* locator);
    ~Tracer();

    // Creates the lock; the error number's result code when that fails.
    result_t Initialize();

private:
    objptr_t<ITraceSink> CurrentSink();
    void FreeRecord(char* record);

    objptr_t<IAllocator> message_allocator_;
    // Read without the lock by AllocMessage's level test; changed under the write lock.
    std::atomic<std::uint32_t> level_{kInitialLevel};
    // Holds one reference; changed under the write lock.
    std::atomic<ITraceSink*> sink_{nullptr};
    WriterPreferringLock lock_;
};

}  // namespace orx
