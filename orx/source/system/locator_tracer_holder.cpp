/*
 * Gets the tracer service from a locator and passes the exception being handled to it. The free
 * functions ask the locator on each call, while the holder asks on first use and then hands out
 * the pointer it kept in an atomic. The holder owns one reference on the locator and, once
 * fetched, one on the tracer; its destructor gives both back.
 */
#include "orx/locator_tracer_holder.h"

#include "orx/exception.h"
#include "orx/exception_mapping.h"

namespace orx {
namespace {

constexpr const char* kObjBase = "objbase";
constexpr std::int32_t kGetTracerLine = 252;

}  // namespace

objptr_t<ITracer> GetTracer(IServiceLocator* locator)
{
    objptr_t<ITracer> tracer;
    const result_t result =
        locator ? locator->GetInterface(ITracer::service_id, 0,
                                        reinterpret_cast<void**>(tracer.Ref()))
                : eInvalidArg;
    // An answer of success with a null pointer counts as a failure too.
    if (Failed(result) || !tracer)
        throw RuntimeError(kObjBase, kGetTracerLine) << "GetTracer error: can't get interface";
    return tracer;
}

result_t TraceExceptionFromHolder(IServiceLocator* locator, const char* prefix)
{
    const objptr_t<ITracer> tracer = GetTracer(locator);
    return TraceCurrentException(tracer.get(), kTraceError, prefix);
}

LocatorTracerHolder::LocatorTracerHolder(IServiceLocator* locator) : locator_(locator)
{
    if (!locator_)
        throw GetInterfaceException(IServiceLocator::interface_id, throw_site::kObjClient,
                                    throw_site::kObjClientLine, eInvalidArg);
    locator_->AddRef();
}

LocatorTracerHolder::~LocatorTracerHolder()
{
    if (ITracer* tracer = tracer_.load())
        tracer->Release();
    locator_->Release();
}

// The returned pointer is borrowed: the caller must not release it or use it after the holder is
// gone.
ITracer* LocatorTracerHolder::GetTracer() const
{
    if (ITracer* kept = tracer_.load(std::memory_order_acquire))
        return kept;
    objptr_t<ITracer> fetched = orx::GetTracer(locator_);
    ITracer* expected = nullptr;
    // Several threads may fetch at once, but just one exchange finds null and stores its tracer. A
    // losing exchange writes the winner's pointer into `expected`, so all callers get the same
    // one.
    if (tracer_.compare_exchange_strong(expected, fetched.get(), std::memory_order_acq_rel)) {
        // The holder keeps the reference that `fetched` held.
        ITracer* kept = fetched.get();
        kept->AddRef();
        return kept;
    }
    // Another thread kept its tracer first; `fetched` lets go of this one.
    return expected;
}

result_t LocatorTracerHolder::TraceCurrentException(const char* prefix) const
{
    return orx::TraceCurrentException(GetTracer(), kTraceError, prefix);
}

}  // namespace orx
