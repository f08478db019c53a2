// The container operations of an orx::vector_t of plain values (numbers, strings), for test
// descriptors of container fields; the elements have no descriptor.
#pragma once

#include "orx/vector_container_ops.h"

namespace orx_test {

template <class T>
using PlainVectorOps = orx::detail::PlainVectorContainerOps<T>;

template <class T>
inline constexpr const PlainVectorOps<T>& kPlainVectorOps =
    orx::detail::kPlainVectorContainerOps<T>;

}  // namespace orx_test
