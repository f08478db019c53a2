/*
 * Maps class ids to factories and owns one reference to each factory in the map, taken on
 * registration and given back on unregistration or in the destructor. GetFactory adds a further
 * reference that belongs to the caller. One mutex guards the map and the log of unregistered ids.
 */
#include "orx_test/factory_registry_double.h"

namespace orx_test {

FactoryRegistryDouble::~FactoryRegistryDouble()
{
    for (auto& [class_id, factory] : factories_)
        factory->Release();
}

orx::result_t FactoryRegistryDouble::QueryInterface(orx::iid_t iid, void** out)
{
    if (iid != orx::IObject::interface_id && iid != orx::IFactoryRegistry::interface_id) {
        *out = nullptr;
        return orx::eNoInterface;
    }
    AddRef();
    *out = static_cast<orx::IFactoryRegistry*>(this);
    return orx::sOk;
}

orx::result_t FactoryRegistryDouble::RegisterFactory(orx::clsid_t class_id,
                                                     orx::IObjectFactory* factory)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (orx::Failed(refusal_))
        return refusal_;
    // A second registration of an id is refused and the first factory stays; no reference is taken
    // on this path.
    if (!factory || factories_.count(class_id))
        return orx::eInvalidArg;
    factory->AddRef();
    factories_.emplace(class_id, factory);
    return orx::sOk;
}

orx::result_t FactoryRegistryDouble::UnregisterFactory(orx::clsid_t class_id)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Logged before the lookup, so ids that were never registered appear too.
    unregistered_.push_back(class_id);
    const auto found = factories_.find(class_id);
    if (found == factories_.end())
        return orx::eNotFound;
    found->second->Release();
    factories_.erase(found);
    return orx::sOk;
}

orx::result_t FactoryRegistryDouble::GetFactory(orx::clsid_t class_id, orx::IObjectFactory** out)
{
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = factories_.find(class_id);
    if (found == factories_.end())
        return orx::eNotFound;
    // Taken under the lock, so that a concurrent UnregisterFactory cannot drop the last reference
    // first.
    found->second->AddRef();
    *out = found->second;
    return orx::sOk;
}

// The copied pointers carry no references of their own.
std::map<orx::clsid_t, orx::IObjectFactory*> FactoryRegistryDouble::factories() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return factories_;
}

std::vector<orx::clsid_t> FactoryRegistryDouble::unregistered() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return unregistered_;
}

}  // namespace orx_test
