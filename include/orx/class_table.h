// Class switches as tables: one row per class, {class id, the factory-making step of its class}.
// Adding a class to a switch is adding its row.
#pragma once

#include <cstddef>

#include "orx/generic_object_factory.h"
#include "orx/iobject_factory.h"

namespace orx {

struct ClassRow {
    clsid_t class_id;
    result_t (*make_factory)(IServiceLocator* locator, iid_t iid, void** out);
};

// The row of class T.
template <class T>
constexpr ClassRow ClassRowOf(clsid_t class_id)
{
    return ClassRow{class_id, &CreateGenericObjectFactory<T>};
}

// A new factory from the row of `class_id`; null and eNotImplemented when no row has it.
result_t AskClassTable(const ClassRow* first, const ClassRow* last, IServiceLocator* locator,
                       clsid_t class_id, IObjectFactory** out) noexcept;

template <std::size_t N>
result_t AskClassTable(const ClassRow (&rows)[N], IServiceLocator* locator, clsid_t class_id,
                       IObjectFactory** out) noexcept
{
    return AskClassTable(rows, rows + N, locator, class_id, out);
}

}  // namespace orx
