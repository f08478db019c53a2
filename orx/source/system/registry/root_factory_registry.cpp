/*
 * Keeps object factories by class id in a vector sorted for binary search, guarded by a
 * reader-writer lock. Init creates that lock and has to succeed before factories are registered,
 * looked up or removed; Clear alone copes without it. Arguments are checked before the lock is
 * taken, and a failed check becomes a result code in CallGuarded.
 */
#include "root_factory_registry.h"

#include <algorithm>

#include "orx/check.h"
#include "orx/exception_mapping.h"
#include "orx/lock_traits.h"

namespace orx {

namespace {

constexpr const char* kRootFactoryRegistrySource = "root_factory_registry";
constexpr std::int32_t kGetNullOutLine = 35;
constexpr std::int32_t kGetZeroIdLine = 36;
constexpr std::int32_t kRegisterNullFactoryLine = 63;
constexpr std::int32_t kRegisterZeroIdLine = 64;
constexpr std::int32_t kUnregisterZeroIdLine = 97;

}  // namespace

RootFactoryRegistry::Entry* RootFactoryRegistry::LowerBound(clsid_t class_id) noexcept
{
    // Find and RegisterFactory share this position: it is either the entry itself or the place
    // where a new one belongs.
    return std::lower_bound(entries_.begin(), entries_.end(), class_id,
                            [](const Entry& entry, clsid_t key) { return entry.class_id < key; });
}

RootFactoryRegistry::Entry* RootFactoryRegistry::Find(clsid_t class_id) noexcept
{
    Entry* found = LowerBound(class_id);
    return found != entries_.end() && found->class_id == class_id ? found : nullptr;
}

result_t RootFactoryRegistry::RegisterFactory(clsid_t class_id, IObjectFactory* factory)
{
    return CallGuarded([&] {
        Check(factory != nullptr, kRootFactoryRegistrySource, kRegisterNullFactoryLine);
        Check(class_id != 0, kRootFactoryRegistrySource, kRegisterZeroIdLine);
        WriteLockGuard lock(lock_.get());
        if (Find(class_id))
            return eAlreadyExists;
        // Keeps the vector ascending: with ids 0x10 and 0x30 present, 0x20 goes in between them.
        // The entry holds its own reference to the factory.
        entries_.insert(LowerBound(class_id), Entry{class_id, objptr_t<IObjectFactory>(factory)});
        return sOk;
    });
}

result_t RootFactoryRegistry::UnregisterFactory(clsid_t class_id)
{
    return CallGuarded([&] {
        Check(class_id != 0, kRootFactoryRegistrySource, kUnregisterZeroIdLine);
        objptr_t<IObjectFactory> removed;
        WriteLockGuard lock(lock_.get());
        Entry* found = Find(class_id);
        if (!found)
            return eNotFound;
        // Moving the pointer out leaves the entry empty, so erasing it releases nothing while the
        // lock is held.
        removed = std::move(found->factory);
        entries_.erase(found);
        // `removed` goes after the guard: the factory is released outside the lock.
        return sOk;
    });
}

result_t RootFactoryRegistry::GetFactory(clsid_t class_id, IObjectFactory** out)
{
    return CallGuarded([&] {
        Check(out != nullptr, kRootFactoryRegistrySource, kGetNullOutLine);
        Check(class_id != 0, kRootFactoryRegistrySource, kGetZeroIdLine);
        ReadLockGuard lock(lock_.get());
        const Entry* found = Find(class_id);
        if (!found)
            return eNotFound;
        // Adding the reference under the read lock keeps the factory alive for the caller even if
        // a writer removes the entry right afterwards.
        found->factory->AddRef();
        *out = found->factory.get();
        return sOk;
    });
}

result_t RootFactoryRegistry::Init(IServiceLocator*) { return lock_.Create(); }

result_t RootFactoryRegistry::Clear() noexcept
{
    // Before a successful Init there is no lock to take, and nothing can have been registered, so
    // there is nothing to clear.
    if (!lock_.created())
        return sOk;
    return CallGuarded([&] {
        // Takes over all entries under the lock and is destroyed after the inner scope, so the
        // factories are released with the lock free and may call back into the registry.
        vector_t<Entry> taken;
        {
            WriteLockGuard lock(lock_.get());
            taken.swap(entries_);
        }
        return sOk;
    });
}

}  // namespace orx
