/*
 * Adapts an IThreadContext to the generator interface, turning whatever the context throws into
 * eUnexpected so that no exception reaches the caller.
 */
#include "thread_context_generator.h"

#include "orx/ithread_context.h"

namespace orx {

result_t ThreadContextGenerator::Make(IServiceLocator* locator, IThreadContext* context,
                                      IThreadContextGenerator** out)
{
    Object<ThreadContextGenerator, LocatorObjectFactory>* generator = nullptr;
    const result_t result = LocatorObjectFactory::Create<ThreadContextGenerator>(locator, &generator);
    if (Failed(result))
        return result;
    // The constructor takes just the locator, so the context is set here. It must be non-null and
    // outlive the generator, since Create and Destroy call through it unchecked.
    generator->context_ = context;
    *out = generator;
    return sOk;
}

result_t ThreadContextGenerator::Create(std::int32_t* value)
{
    if (!value)
        return eInvalidArg;
    try {
        *value = context_->Create();
        return sOk;
    } catch (...) {
        return eUnexpected;
    }
}

result_t ThreadContextGenerator::Destroy(std::int32_t value)
{
    try {
        context_->Release(value);
        return sOk;
    } catch (...) {
        return eUnexpected;
    }
}

}  // namespace orx
