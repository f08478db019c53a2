// A run-time module that the SDK opened with the dynamic loader, and objects made straight from
// its class factories, without registering anything with the service locator.
#pragma once

#include "orx/iservice_locator.h"
#include "orx/result_codes.h"

namespace qd_sdk {

// The record through which a caller holds an opened module: the loader's handle first. The
// record does not close the handle; its owner does, once no object made from the module lives.
struct LoadedModule {
    void* handle = nullptr;

    // One object of `class_id` from the module's orxGetObjectFactory, as the interface `iid`:
    // the export is asked with `locator`, and so is the factory it gives. Returns the factory's
    // code; the export's failing code unchanged, without a factory call; ePlatformError when
    // the module has no handle or no such export, with nothing called. *out is written only by
    // the factory. The factory is released in every case. Throws nothing.
    static orx::result_t CreateInstance(const LoadedModule& module, orx::IServiceLocator* locator,
                                        orx::iid_t iid, orx::clsid_t class_id, void** out);
};

}  // namespace qd_sdk
