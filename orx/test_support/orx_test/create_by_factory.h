// Makes an object of class T the way a module's class switch does: through a class factory of
// T, with the test's locator.
#pragma once

#include "orx/generic_object_factory.h"
#include "orx/iobject_factory.h"
#include "orx/objptr.h"

namespace orx_test {

template <class T>
orx::result_t CreateByFactory(orx::IServiceLocator* locator, orx::iid_t iid, void** out)
{
    void* factory = nullptr;
    orx::result_t result = orx::CreateGenericObjectFactory<T>(
        locator, orx::IObjectFactory::interface_id, &factory);
    if (orx::Failed(result))
        return result;
    auto* object_factory = static_cast<orx::IObjectFactory*>(factory);
    result = object_factory->CreateInstance(locator, iid, out);
    object_factory->Release();
    return result;
}

// The object's interface I with the creation reference, or null when creation failed.
template <class T, class I>
orx::objptr_t<I> CreateByFactory(orx::IServiceLocator* locator)
{
    void* out = nullptr;
    orx::objptr_t<I> object;
    if (orx::Succeeded(CreateByFactory<T>(locator, I::interface_id, &out)))
        *object.Ref() = static_cast<I*>(out);
    return object;
}

}  // namespace orx_test
