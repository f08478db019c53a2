// The services part of every object of the reputation module: the creating locator (held), its
// allocator and then its tracer, each taken once when the object is built and released with it.
#pragma once

#include <exception>
#include <utility>

#include "orx/iallocator.h"
#include "orx/iservice_locator.h"
#include "orx/itracer.h"
#include "orx/result_codes.h"
#include "orx/trace_message.h"
#include "repscope/reputation_engine.h"

namespace repscope {

class ModuleObjectBase {
public:
    // Throws orx::RuntimeError "GetAllocator error: can't get interface" or "GetTracer error:
    // can't get interface" when the locator lacks the service.
    explicit ModuleObjectBase(orx::IServiceLocator* locator);
    ModuleObjectBase(const ModuleObjectBase&) = delete;
    ModuleObjectBase& operator=(const ModuleObjectBase&) = delete;
    ~ModuleObjectBase();

    orx::IAllocator* GetAllocator() const { return allocator_; }
    orx::ITracer* GetTracer() const { return tracer_; }
    orx::IServiceLocator* GetServiceLocator() const { return locator_; }

private:
    orx::IServiceLocator* locator_;
    orx::IAllocator* allocator_;
    orx::ITracer* tracer_;
};

// The guard of an operation: an exception becomes eException and one level-300 record, the
// operation's own prefix followed by what() for a std::exception, its other text for anything
// else (the engine library's ZAFErrorException among them).
template <class Body>
orx::result_t GuardOperation(orx::ITracer* tracer, const char* std_prefix,
                             const char* unknown_text, Body&& body) noexcept
{
    try {
        return std::forward<Body>(body)();
    } catch (const std::exception& e) {
        ORX_TRACE(tracer, orx::kTraceError) << std_prefix << e.what();
    } catch (...) {
        ORX_TRACE(tracer, orx::kTraceError) << unknown_text;
    }
    return eException;
}

}  // namespace repscope
