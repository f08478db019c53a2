// The source of a serializer's write: an object and its type descriptor.
#pragma once

#include "orx/meta_info.h"

namespace orx {

// Nothing in it is owned by the serializer.
struct ObjectDescriptorPair {
    const void* object;
    const MetaInfo* descriptor;
};

}  // namespace orx
