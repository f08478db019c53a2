/*
 * Keeps reference-counted factories in a map by id, with one recursive mutex around each lookup
 * and change.
 */
#include "local_ps_factory_registry.h"

#include "orx/exception_mapping.h"

namespace orx {

result_t LocalPSFactoryRegistry::RegisterFactory(std::uint32_t id, IObject* factory)
{
    return CallGuarded([&] {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        // emplace leaves an existing entry alone, so a second factory for the same id is dropped
        // without an error.
        factories_.emplace(id, objptr_t<IObject>(factory));
        return sOk;
    });
}

result_t LocalPSFactoryRegistry::UnregisterFactory(std::uint32_t id)
{
    // The factory is released after the mutex is let go: its last release may come back here.
    objptr_t<IObject> removed;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    const auto found = factories_.find(id);
    if (found != factories_.end()) {
        removed.swap(found->second);
        factories_.erase(found);
    }
    return sOk;
}

result_t LocalPSFactoryRegistry::GetFactory(std::uint32_t id, IObject** out)
{
    if (!out)
        return eInvalidArg;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    const auto found = factories_.find(id);
    if (found == factories_.end() || !found->second)
        return eNotFound;
    // The caller's reference is taken while the mutex is held; otherwise a concurrent
    // UnregisterFactory could release the factory first.
    found->second->AddRef();
    *out = found->second.get();
    return sOk;
}

}  // namespace orx
