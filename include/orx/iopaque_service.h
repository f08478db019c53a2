// An interface of another module that a module only publishes in the service registry and never
// calls: known by its id alone.
#pragma once

#include "orx/iobject.h"

namespace orx {

template <iid_t Id>
class IOpaqueService : public IObject {
public:
    static constexpr iid_t interface_id = Id;

protected:
    ~IOpaqueService() = default;
};

}  // namespace orx
