/*
 * Defines one shared atomic 32-bit counter, which starts at zero.
 */
#include "orx/module_object_count.h"

namespace orx {

std::atomic<std::int32_t> ModuleObjectCount{0};

}  // namespace orx
