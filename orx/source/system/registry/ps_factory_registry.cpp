/*
 * Maps ids to factories in a std::map behind a recursive mutex, which lets the thread that holds
 * it enter again. Every method body runs inside CallGuarded, so failed checks come back as result
 * codes. References are added under the mutex and the registry's own are dropped after it.
 */
#include "ps_factory_registry.h"

#include "orx/check.h"
#include "orx/exception_mapping.h"

namespace orx {

namespace {

constexpr const char* kPsFactoryRegistrySource = "ps_factory_registry";
constexpr std::int32_t kPsRegisterZeroIdLine = 36;
constexpr std::int32_t kPsRegisterNullFactoryLine = 37;
constexpr std::int32_t kPsUnregisterZeroIdLine = 58;

}  // namespace

result_t PSFactoryRegistry::RegisterFactory(std::uint32_t id, IObject* factory)
{
    return CallGuarded([&] {
        Check(id != 0, kPsFactoryRegistrySource, kPsRegisterZeroIdLine);
        Check(factory != nullptr, kPsFactoryRegistrySource, kPsRegisterNullFactoryLine);
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        // emplace leaves an existing entry alone and reports false, so a second registration of an
        // id changes nothing.
        const bool added = factories_.emplace(id, objptr_t<IObject>(factory)).second;
        return added ? sOk : eAlreadyDone;
    });
}

result_t PSFactoryRegistry::UnregisterFactory(std::uint32_t id)
{
    return CallGuarded([&] {
        Check(id != 0, kPsFactoryRegistrySource, kPsUnregisterZeroIdLine);
        // Declared before the guard so that the factory is released after the mutex is unlocked.
        objptr_t<IObject> removed;
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        const auto found = factories_.find(id);
        if (found == factories_.end())
            return eAlreadyDone;
        removed = std::move(found->second);
        factories_.erase(found);
        return sOk;
    });
}

result_t PSFactoryRegistry::GetFactory(std::uint32_t id, IObject** out)
{
    if (!out)
        return eInvalidArg;
    return CallGuarded([&] {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        const auto found = factories_.find(id);
        if (found == factories_.end())
            return eNotFound;
        // The caller gets its own reference before the mutex is let go, so a later unregistration
        // cannot take the factory away from it.
        found->second->AddRef();
        *out = found->second.get();
        return sOk;
    });
}

result_t PSFactoryRegistry::Init(IServiceLocator*) { return sOk; }

result_t PSFactoryRegistry::Clear() noexcept
{
    return CallGuarded([&] {
        // The map is emptied by a swap in the inner scope and destroyed after it. A factory that
        // calls back into the registry while being released finds it empty and unlocked.
        std::map<std::uint32_t, objptr_t<IObject>> taken;
        {
            std::lock_guard<std::recursive_mutex> lock(mutex_);
            taken.swap(factories_);
        }
        return sOk;
    });
}

}  // namespace orx
