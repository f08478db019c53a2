// The class factory of object stores over storage nodes.
#pragma once

#include "orx/interface_list.h"
#include "orx/istorage_enumerator_factory.h"
#include "orx/object.h"
#include "orx/object_root.h"

namespace orx {

// Gives out object stores, each made through the locator's allocation and bound to one storage
// node by Create; the caller takes over the new store's reference. The protected constructor and
// destructor keep instances from being declared directly as variables.
class StorageEnumeratorFactory : public IStorageEnumeratorFactory,
                                 public ObjectRootEx<AllocatorTracerLocatorStrategy> {
public:
    static constexpr clsid_t class_id = 0x3138F78D;
    using Interfaces = InterfaceList<IStorageEnumeratorFactory>;
    using CreationPolicy = LocatorObjectFactory;

    result_t Create(IStorage* storage, IStorageObjectStore** out) override;

protected:
    explicit StorageEnumeratorFactory(IServiceLocator* locator) : ObjectRootEx(locator) {}
    ~StorageEnumeratorFactory() = default;
};

}  // namespace orx
