// Attaches object stores to storage nodes.
#pragma once

#include "orx/iobject.h"

namespace orx {

class IStorage;
class IStorageObjectStore;

class IStorageEnumeratorFactory : public IObject {
public:
    static constexpr iid_t interface_id = 0x6E70FD8A;

    // *out: a new store over the children of `storage`, with one reference for the caller.
    virtual result_t Create(IStorage* storage, IStorageObjectStore** out) = 0;

protected:
    ~IStorageEnumeratorFactory() = default;
};

}  // namespace orx
