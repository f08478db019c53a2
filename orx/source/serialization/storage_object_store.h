// Whole described objects kept as the children of one storage node, each written into a child
// of its own by the storage serializer, and the enumerators that step through those children.
// A store and its enumerators share the store's recursive lock; each enumerator holds a
// reference on its store, so that lock outlives every enumerator.
#pragma once

#include <cstdint>
#include <mutex>

#include "orx/interface_list.h"
#include "orx/istorage.h"
#include "orx/istorage_enumerator.h"
#include "orx/istorage_object_store.h"
#include "orx/istorage_serializer.h"
#include "orx/object.h"
#include "orx/object_root.h"
#include "orx/objptr.h"

namespace orx {

class StorageObjectStore : public IStorageObjectStore,
                           public ObjectRootEx<AllocatorTracerLocatorStrategy> {
public:
    using Interfaces = InterfaceList<IStorageObjectStore>;
    using CreationPolicy = LocatorObjectFactory;
    using Made = Object<StorageObjectStore, LocatorObjectFactory>;

    // Binds the store to its storage node and takes the storage serializer from the locator;
    // the locator's result.
    result_t Attach(IStorage* storage);

    result_t Load(const string_t* name, SerObjectPtr* object) override;
    result_t Save(const string_t* name, const SerObjectPtr* object) override;
    result_t Remove(const string_t* name) override;
    result_t Contains(const string_t* name) override;
    result_t Enumerate(IStorageEnumerator** out) override;
    result_t Clear() override;

    std::recursive_mutex& lock() { return lock_; }

protected:
    explicit StorageObjectStore(IServiceLocator* locator) : ObjectRootEx(locator) {}
    ~StorageObjectStore() = default;

private:
    objptr_t<IStorageSerializer> serializer_;
    objptr_t<IStorage> storage_;
    std::recursive_mutex lock_;
};

class StorageEnumerator : public IStorageEnumerator,
                          public ObjectRootEx<AllocatorTracerLocatorStrategy> {
public:
    using Interfaces = InterfaceList<IStorageEnumerator>;
    using CreationPolicy = LocatorObjectFactory;
    using Made = Object<StorageEnumerator, LocatorObjectFactory>;

    // Positioned before the first child of the store's storage.
    void Bind(StorageObjectStore& store, IStorageSerializer& serializer, IStorage& storage);

    result_t Reset() override;
    result_t MoveNext() override;
    result_t GetCurrentName(string_t* name) override;
    result_t GetCurrent(string_t* name, SerObjectPtr* object) override;

protected:
    explicit StorageEnumerator(IServiceLocator* locator) : ObjectRootEx(locator) {}
    ~StorageEnumerator() = default;

private:
    std::recursive_mutex& StoreLock() { return static_cast<StorageObjectStore&>(*store_).lock(); }

    // Holds the store, and so its lock, for as long as the enumerator lives.
    objptr_t<IStorageObjectStore> store_;
    objptr_t<IStorageSerializer> serializer_;
    objptr_t<IStorage> storage_;
    // -1: before the first child.
    std::int32_t position_ = -1;
};

}  // namespace orx
