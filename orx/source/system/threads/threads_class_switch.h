// The class factories of the thread components that are created by class id: the thread
// manager and ThreadPool1. The services module's class switch asks this one in turn.
#pragma once

#include "orx/iobject_factory.h"

namespace orx {

// A new factory for ThreadManager (0x88130F32) or ThreadPool1 (0x1B494082); any other id gives
// eNotImplemented and a null factory.
result_t ThreadsGetObjectFactory(IServiceLocator* locator, clsid_t class_id, IObjectFactory** out);

}  // namespace orx
