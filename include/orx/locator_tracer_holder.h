// Tracer access for objects that keep their service locator and take the tracer from it when
// they first trace. Unlike TraceExceptionWithLocator (exception_mapping.h), a missing tracer is
// an error here: these accessors throw rather than drop the trace line.
#pragma once

#include <atomic>

#include "orx/iservice_locator.h"
#include "orx/itracer.h"
#include "orx/objptr.h"
#include "orx/result_codes.h"

namespace orx {

// The locator's tracer, counted. A locator that does not give one (or none at all) throws
// RuntimeError "GetTracer error: can't get interface".
objptr_t<ITracer> GetTracer(IServiceLocator* locator);

// Inside a handler: TraceCurrentException at level 300 through GetTracer(locator); returns the
// exception's result code. Throws as GetTracer does, replacing the exception being handled.
result_t TraceExceptionFromHolder(IServiceLocator* locator, const char* prefix);

// The service part of an object (an ObjectRootEx strategy): its locator, one reference, and the
// tracer taken from it on first use, one reference, kept until the object is destroyed.
class LocatorTracerHolder {
public:
    // Throws GetInterfaceException (eInvalidArg) without a locator.
    explicit LocatorTracerHolder(IServiceLocator* locator);
    LocatorTracerHolder(const LocatorTracerHolder&) = delete;
    LocatorTracerHolder& operator=(const LocatorTracerHolder&) = delete;
    ~LocatorTracerHolder();

    IServiceLocator* GetServiceLocator() const { return locator_; }
    // The kept tracer, borrowed; asks the locator only while none is kept. Threads that race on
    // the first use keep one of their tracers and release the others. Throws as GetTracer.
    ITracer* GetTracer() const;
    // Inside a handler: TraceCurrentException at level 300 through GetTracer(). Throws as
    // GetTracer does.
    result_t TraceCurrentException(const char* prefix) const;

private:
    IServiceLocator* const locator_;
    mutable std::atomic<ITracer*> tracer_{nullptr};
};

}  // namespace orx
