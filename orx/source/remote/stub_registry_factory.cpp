/*
 * Creates a registry over this factory's own locator, passing no handle source, and hands it out
 * only when creation succeeded.
 */
#include "stub_registry_factory.h"

#include "stub_registry.h"

namespace orx {

result_t StubRegistryFactory::CreateStubRegistry(IStubRegistry** out)
{
    if (!out)
        return eInvalidArg;
    *out = nullptr;
    StubRegistry* made = nullptr;
    const result_t result = StubRegistry::Create(GetServiceLocator(), nullptr, &made);
    if (Succeeded(result))
        *out = made;
    return result;
}

}  // namespace orx
