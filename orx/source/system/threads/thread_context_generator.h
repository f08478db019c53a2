// The per-thread context values of a ThreadPool1's workers, made by the IThreadContext that the
// pool's creator gave to Init.
#pragma once

#include "orx/interface_list.h"
#include "orx/ithread_context_generator.h"
#include "orx/object.h"
#include "orx/object_root.h"

namespace orx {

class IThreadContext;

class ThreadContextGenerator : public IThreadContextGenerator, public ObjectRootEx<AllocatorStrategy> {
public:
    using Interfaces = InterfaceList<IThreadContextGenerator>;
    using CreationPolicy = LocatorObjectFactory;

    // A generator over `context` (not owned) with memory from the locator's allocator; a failure
    // to make it is traced through the locator's tracer.
    static result_t Make(IServiceLocator* locator, IThreadContext* context,
                         IThreadContextGenerator** out);

    // eUnexpected when the context throws.
    result_t Create(std::int32_t* value) override;
    result_t Destroy(std::int32_t value) override;

protected:
    explicit ThreadContextGenerator(IServiceLocator* locator) : ObjectRootEx(locator) {}
    ~ThreadContextGenerator() = default;

private:
    IThreadContext* context_ = nullptr;
};

}  // namespace orx
