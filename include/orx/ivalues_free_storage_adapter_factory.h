// Makes values-free storage adapters: an ordinary storage tree over an inner tree in which
// every value except "unique_id" is a child node holding the value's text, and list elements
// are repeated children named "item".
#pragma once

#include "orx/iobject.h"
#include "orx/istorage.h"

namespace orx {

class IValuesFreeStorageAdapterFactory : public IObject {
public:
    static constexpr iid_t interface_id = 0xCFD465F9;

    // *out: a new adapter over `inner` (options 0) with one reference for the caller.
    virtual result_t CreateAdapter(IStorage* inner, IStorage** out) = 0;

protected:
    ~IValuesFreeStorageAdapterFactory() = default;
};

}  // namespace orx
