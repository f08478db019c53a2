// Whole described objects kept as the children of one storage node, by UTF-16 name.
#pragma once

#include "orx/basic_string.h"
#include "orx/iobject.h"
#include "orx/ser_object_ptr.h"

namespace orx {

class IStorageEnumerator;

// Every operation of a store and of its enumerators runs under one lock of the store, so they
// may be called from several threads. Nothing is committed: the caller commits the storage.
class IStorageObjectStore : public IObject {
public:
    static constexpr iid_t interface_id = 0xDE276F45;

    // Reads the object stored under the name into the holder (an empty holder takes a new
    // object); the storage's code when there is no such child.
    virtual result_t Load(const string_t* name, SerObjectPtr* object) = 0;
    // Stores the object under the name, replacing the one stored there. A failed write leaves
    // the stored object as it was.
    virtual result_t Save(const string_t* name, const SerObjectPtr* object) = 0;
    virtual result_t Remove(const string_t* name) = 0;
    // sOk when an object is stored under the name, sFalse when none is.
    virtual result_t Contains(const string_t* name) = 0;
    // *out: a new enumerator positioned before the first child.
    virtual result_t Enumerate(IStorageEnumerator** out) = 0;
    // Removes every child of the storage node.
    virtual result_t Clear() = 0;

protected:
    ~IStorageObjectStore() = default;
};

}  // namespace orx
