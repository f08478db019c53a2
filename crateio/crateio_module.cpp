// The packed I/O module libcrateio: the packed-file service behind the two module exports.
#include "crate_io_service.h"
#include "orx/module_entry.h"

ORX_DEFINE_MODULE_ENTRY(crateio::CrateIOGetObjectFactory)
