// An interface of an outside module that the SDK only publishes in the service registry and
// never calls: known by its id alone.
#pragma once

#include "orx/iobject.h"

namespace zafsdk {

template <orx::iid_t Id>
class IOpaqueService : public orx::IObject {
public:
    static constexpr orx::iid_t interface_id = Id;

protected:
    ~IOpaqueService() = default;
};

}  // namespace zafsdk
