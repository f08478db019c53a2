#pragma once

#include "orx/exception.h"
#include "orx/objptr.h"

namespace orx {

// The interface I of `object`, which the caller requires: an object that does not answer it (or
// no object at all) throws BadQueryInterfaceException with I's id.
template <class I, class From>
objptr_t<I> query_interface_cast(From* object)
{
    objptr_t<I> found;
    if (!object ||
        Failed(object->QueryInterface(I::interface_id, reinterpret_cast<void**>(found.Ref()))) ||
        !found)
        throw BadQueryInterfaceException(I::interface_id, throw_site::kQueryInterfaceCast,
                                         throw_site::kQueryInterfaceCastLine);
    return found;
}

// The interface I of `object` into `out` (what it held is dropped first): the object's result,
// or eNoInterface when it answers success without an interface.
template <class I, class From>
result_t QueryInterfaceInto(From* object, objptr_t<I>& out)
{
    const result_t result =
        object->QueryInterface(I::interface_id, reinterpret_cast<void**>(out.Ref()));
    if (Failed(result))
        return result;
    return out ? result : eNoInterface;
}

}  // namespace orx
