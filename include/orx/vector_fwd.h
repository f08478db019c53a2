// Forward declaration of the framework vector, for headers that only name it.
#pragma once

namespace orx {

template <class T>
class vector_t;

}  // namespace orx
