/*
 * Builds an object store over a caller's storage node in two steps, creation and then Attach, and
 * passes the store on only once both have succeeded.
 */
#include "storage_enumerator_factory.h"

#include "orx/exception_mapping.h"
#include "storage_object_store.h"

namespace orx {

result_t StorageEnumeratorFactory::Create(IStorage* storage, IStorageObjectStore** out)
{
    return CallGuarded([&] {
        if (!out)
            return eInvalidArg;
        StorageObjectStore::Made* store = nullptr;
        result_t result = LocatorObjectFactory::Create<StorageObjectStore>(GetServiceLocator(),
                                                                           &store);
        if (Failed(result))
            return result;
        result = store->Attach(storage);
        if (Failed(result)) {
            // The caller's slot is still untouched, so the new store's reference is given up here.
            store->Release();
            return result;
        }
        *out = store;
        return sOk;
    });
}

}  // namespace orx
