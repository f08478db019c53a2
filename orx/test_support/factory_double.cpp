/*
 * Acts as an object factory whose CreateInstance counts the call, then runs a supplied function
 * or, without one, returns a fixed result and leaves the out pointer untouched.
 */
#include "orx_test/factory_double.h"

namespace orx_test {

orx::result_t FactoryDouble::QueryInterface(orx::iid_t iid, void** out)
{
    if (iid == orx::IObject::interface_id || iid == orx::IObjectFactory::interface_id) {
        AddRef();
        *out = static_cast<orx::IObjectFactory*>(this);
        return orx::sOk;
    }
    *out = nullptr;
    return orx::eNoInterface;
}

orx::result_t FactoryDouble::CreateInstance(orx::IServiceLocator* locator, orx::iid_t iid,
                                            void** out)
{
    ++calls_;
    return body_ ? body_(locator, iid, out) : result_;
}

}  // namespace orx_test
