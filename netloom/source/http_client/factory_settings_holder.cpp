/*
 * Keeps one fixed proxy and one callback for a factory and its clients. Setters replace them under
 * the write lock; getters copy them out under the read lock, so a reader never sees half of a
 * change.
 */
#include "factory_settings_holder.h"

#include "orx/exception.h"
#include "orx/lock_traits.h"

namespace netloom {

namespace {

constexpr const char* kHolderSource = "factory_settings_holder";
constexpr std::int32_t kLockCreationLine = 27;

}  // namespace

orx::objptr_t<FactorySettingsHolder::Made> FactorySettingsHolder::Create(
    orx::IAllocator* allocator)
{
    orx::objptr_t<Made> holder;
    *holder.Ref() = orx::SimpleObjectFactory::New<FactorySettingsHolder>(allocator);
    return holder;
}

FactorySettingsHolder::FactorySettingsHolder(orx::IAllocator* allocator) : settings_(allocator)
{
    orx::ThrowIfFailed(lock_.Create(), kHolderSource, kLockCreationLine);
}

void FactorySettingsHolder::SetProxySettings(const HttpProxySettings& settings)
{
    orx::WriteLockGuard guard(lock_.get());
    settings_.Assign(settings);
}

void FactorySettingsHolder::SetProxyAuthCallback(IProxyAuthCallback* callback)
{
    // Declared before the guard and so destroyed after it: if this was the last reference to the
    // old callback, its destructor runs with the lock already free.
    orx::objptr_t<IProxyAuthCallback> replaced;
    orx::WriteLockGuard guard(lock_.get());
    replaced = std::move(callback_);
    callback_ = callback;
}

void FactorySettingsHolder::CopyProxySettingsTo(HttpProxySettings& settings)
{
    orx::ReadLockGuard guard(lock_.get());
    settings_.CopyTo(settings);
}

orx::objptr_t<IProxyAuthCallback> FactorySettingsHolder::ProxyAuthCallback()
{
    orx::ReadLockGuard guard(lock_.get());
    return callback_;
}

}  // namespace netloom
