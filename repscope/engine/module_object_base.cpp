/*
 * Takes the allocator and the tracer from the locator, throws when either is missing, and gives
 * back all three references in the destructor.
 */
#include "module_object_base.h"

#include "orx/exception.h"
#include "orx/service_lookup.h"

namespace repscope {
namespace {

constexpr const char* kObjBase = "objbase";
constexpr std::int32_t kGetAllocatorLine = 130;
constexpr std::int32_t kGetTracerLine = 138;

template <class I>
I* TakeService(orx::IServiceLocator* locator, std::int32_t line, const char* message)
{
    void* service = nullptr;
    if (orx::Failed(orx::LookUpService(locator, I::service_id, &service)) || !service)
        throw orx::RuntimeError(kObjBase, line) << message;
    return static_cast<I*>(service);
}

}  // namespace

ModuleObjectBase::ModuleObjectBase(orx::IServiceLocator* locator)
    : locator_(locator),
      allocator_(TakeService<orx::IAllocator>(locator, kGetAllocatorLine,
                                              "GetAllocator error: can't get interface")),
      tracer_(nullptr)
{
    // The destructor does not run for an object whose constructor throws, so the allocator already
    // taken has to be released here. The locator needs nothing, as its AddRef comes only after
    // both lookups have succeeded.
    try {
        tracer_ = TakeService<orx::ITracer>(locator, kGetTracerLine,
                                            "GetTracer error: can't get interface");
    } catch (...) {
        allocator_->Release();
        throw;
    }
    locator_->AddRef();
}

ModuleObjectBase::~ModuleObjectBase()
{
    tracer_->Release();
    allocator_->Release();
    locator_->Release();
}

}  // namespace repscope
