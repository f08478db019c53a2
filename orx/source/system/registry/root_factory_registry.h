// The root locator's registry of class factories by class id.
#pragma once

#include <cstdint>

#include "orx/ifactory_registry.h"
#include "orx/interface_list.h"
#include "orx/objptr.h"
#include "orx/vector.h"
#include "orx/writer_preferring_lock.h"

namespace orx {

// Embedded in the root locator (EmbeddedObject<RootFactoryRegistry>). Entries in ascending order
// of class id under one writer-preferring lock, created by Init; factories taken out are
// released after the lock is let go.
class RootFactoryRegistry : public IFactoryRegistry {
public:
    using Interfaces = InterfaceList<IFactoryRegistry>;

    // Class id 0 or a null factory is a failed check (eUnknownException); a registered class id
    // gives eAlreadyExists and keeps the first factory.
    result_t RegisterFactory(clsid_t class_id, IObjectFactory* factory) override;
    result_t UnregisterFactory(clsid_t class_id) override;
    result_t GetFactory(clsid_t class_id, IObjectFactory** out) override;
    // Creates the lock; the locator is not used.
    result_t Init(IServiceLocator* locator) override;

    // Empties the registry (nothing to do before Init).
    result_t Clear() noexcept;

protected:
    RootFactoryRegistry() = default;
    ~RootFactoryRegistry() = default;

private:
    struct Entry {
        clsid_t class_id;
        objptr_t<IObjectFactory> factory;
    };

    Entry* Find(clsid_t class_id) noexcept;
    Entry* LowerBound(clsid_t class_id) noexcept;

    WriterPreferringLock lock_;
    vector_t<Entry> entries_;
};

}  // namespace orx
