// A table of factory objects by 32-bit id; an entry holds a factory, or a creator function that
// makes the factory on its first request. The base of FactoryRegistry and of tables that fill
// themselves with creators.
#pragma once

#include <cstdint>

#include "orx/interface_list.h"
#include "orx/ips_factory_registry.h"
#include "orx/object.h"
#include "orx/object_root.h"
#include "orx/objptr.h"
#include "orx/vector.h"
#include "orx/writer_preferring_lock.h"

namespace orx {

class FactoryTable : public IFactoryTable, public ObjectRootEx<AllocatorTracerLocatorStrategy> {
public:
    // Makes the factory of an entry; it runs with no lock of the table held.
    using Creator = result_t (*)(IServiceLocator* locator, IObject** out);

    using Interfaces = InterfaceList<IFactoryTable>;
    using CreationPolicy = InitializingObjectFactory<LocatorObjectFactory>;

    // eFound, and nothing changed, for an id that is present. A null factory is stored as it is
    // (GetFactory then answers eInvalidState).
    result_t RegisterFactory(std::uint32_t id, IObject* factory) override;
    result_t UnregisterFactory(std::uint32_t id) override;
    // A creator entry runs its creator on the first request and keeps the first factory that any
    // caller stored; a failing creator is tried again on the next request.
    result_t GetFactory(std::uint32_t id, IObject** out) override;
    result_t GetFactoryIds(vector_t<std::uint32_t>* out) override;

protected:
    // Throws GetInterfaceException when the locator lacks the allocator or the tracer.
    explicit FactoryTable(IServiceLocator* locator) : ObjectRootEx(locator) {}
    ~FactoryTable() = default;

    // Creates the lock; the error number's result code when that fails.
    result_t Initialize() { return lock_.Create(); }

    // An entry that makes its factory on first request; eFound when the id is present. For
    // derived tables filling themselves before they are handed out.
    result_t AddCreator(std::uint32_t id, Creator creator);

    pthread_rwlock_t* lock() noexcept { return lock_.get(); }

private:
    struct Entry {
        std::uint32_t id;
        Creator creator;
        objptr_t<IObject> factory;
    };

    result_t Insert(Entry entry);
    Entry* LowerBound(std::uint32_t id) noexcept;
    Entry* Find(std::uint32_t id) noexcept;

    vector_t<Entry> entries_;
    WriterPreferringLock lock_;
};

}  // namespace orx
