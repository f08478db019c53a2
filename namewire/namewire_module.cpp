// The DNS client module libnamewire: the host resolver behind the two module exports.
#include "host_resolver.h"
#include "orx/module_entry.h"

ORX_DEFINE_MODULE_ENTRY(namewire::NamewireGetObjectFactory)
