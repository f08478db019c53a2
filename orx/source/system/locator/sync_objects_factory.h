// The built-in service "ORX Sync objects Factory": inter-process file locks.
#pragma once

#include "orx/interface_list.h"
#include "orx/isync_objects_factory.h"
#include "orx/object.h"
#include "orx/object_root.h"

namespace orx {

class SyncObjectsFactory : public ISyncObjectsFactory,
                           public ObjectRootEx<AllocatorLocatorStrategy> {
public:
    static constexpr clsid_t class_id = 0xCFC85774;
    using Interfaces = InterfaceList<ISyncObjectsFactory>;
    using CreationPolicy = LocatorObjectFactory;

    // The lock's memory and services come from the factory's locator.
    result_t CreateFileLock(const char16_t* name, IFileLock** out) override;

protected:
    explicit SyncObjectsFactory(IServiceLocator* locator) : ObjectRootEx(locator) {}
    ~SyncObjectsFactory() = default;
};

}  // namespace orx
