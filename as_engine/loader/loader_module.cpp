// The engine loader module libzaf-loader-5-7-0.x: the two loader classes behind the two module
// exports.
#include "orx/module_entry.h"
#include "zaf_loader.h"

ORX_DEFINE_MODULE_ENTRY(zaf_engine::loader::LoaderV1GetObjectFactory,
                        zaf_engine::loader::LoaderV2GetObjectFactory)
