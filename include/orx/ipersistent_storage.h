#pragma once

#include "orx/istorage.h"

namespace orx {

// The storage tree that survives restarts, served by whoever hosts the components that keep
// state in it. It has exactly the operations of IStorage, in the same order, but answers only
// its own id.
class IPersistentStorage : public IStorage {
public:
    static constexpr iid_t interface_id = 0x0EECD30A;
    static constexpr iid_t service_id = interface_id;

protected:
    ~IPersistentStorage() = default;
};

}  // namespace orx
