// An object embedded in its owner (a table or registry inside the root locator): its AddRef and
// Release do nothing and return 0, so a pointer to it is valid exactly as long as its owner.
#pragma once

#include "orx/generic_object_factory.h"

namespace orx {

template <class T>
using EmbeddedObject = AutoObject<T>;

}  // namespace orx
