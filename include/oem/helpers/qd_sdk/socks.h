// Wrappers that let a component hand a module a service locator whose tracer stamps a fixed
// prefix on every trace record, so that the module's records can be told apart in the SDK trace.
#pragma once

#include "orx/iservice_locator.h"
#include "orx/itracer.h"
#include "orx/objptr.h"

namespace qd_sdk {

// A tracer over the locator's tracer that puts `prefix` and `separator` in front of every
// record. An absent or empty prefix fails. Failures are traced through the locator's tracer
// ("Exception during object construction: " and the reason) and thrown as
// orx::SystemException "TracerSocks:: Create() failed to create an object" with the reason's
// code (eInvalidArg for a bad argument, the missing service's code otherwise).
struct TracerSocks {
    static orx::objptr_t<orx::ITracer> Create(orx::IServiceLocator* locator, const char* prefix,
                                              char separator);
};

// A locator that hands out `tracer` for the tracer service and the wrapped locator itself for
// the locator service, and asks the wrapped locator for everything else. Fails as TracerSocks
// does, with "ServiceLocatorSocks::Create(): failed to create an object".
struct ServiceLocatorSocks {
    static orx::objptr_t<orx::IServiceLocator> Create(orx::IServiceLocator* locator,
                                                      orx::ITracer* tracer);
};

}  // namespace qd_sdk
