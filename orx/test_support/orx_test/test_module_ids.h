// Ids of the test module (test_module/), shared by the module and the tests that load it.
#pragma once

#include "orx/iobject.h"

namespace orx_test {

constexpr orx::clsid_t kTestModuleClassId = 0x7E57C1A5;
constexpr orx::iid_t kTestModuleInterfaceId = 0x7E57A11A;

}  // namespace orx_test
