// Steps through the children of an object store's storage node.
#pragma once

#include "orx/basic_string.h"
#include "orx/iobject.h"
#include "orx/ser_object_ptr.h"

namespace orx {

class IStorageEnumerator : public IObject {
public:
    static constexpr iid_t interface_id = 0xA548C767;

    // Back to before the first child.
    virtual result_t Reset() = 0;
    // To the next child: sOk while there is one there, sFalse past the end (and on every later
    // call until Reset).
    virtual result_t MoveNext() = 0;
    // The name of the current child; eInvalidIndex before the first or past the end.
    virtual result_t GetCurrentName(string_t* name) = 0;
    // The name of the current child and the object stored in it (an empty holder takes a new
    // object); eInvalidIndex before the first or past the end.
    virtual result_t GetCurrent(string_t* name, SerObjectPtr* object) = 0;

protected:
    ~IStorageEnumerator() = default;
};

}  // namespace orx
