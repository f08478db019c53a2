/*
 * Holds a resolver's time-out under a mutex and passes sink calls on to a separate list object.
 * Initialize makes that list and must succeed before Advise or Unadvise, which use the pointer
 * unchecked. Both setters end in StoreTimeout and differ only in how they treat null.
 */
#include "dns_resolver_core.h"

#include "dns_event_sink_list.h"
#include "orx/exception_mapping.h"
#include "orx/lock_traits.h"

namespace netloom {

DnsResolverCore::DnsResolverCore(orx::IServiceLocator* locator) : ObjectRootEx(locator) {}

DnsResolverCore::~DnsResolverCore()
{
    // Releases the list while the mutex still exists; left to the member's own destructor, that
    // would happen after the body has destroyed the mutex.
    event_source_.reset();
    pthread_mutex_destroy(&mutex_);
}

orx::result_t DnsResolverCore::Initialize()
{
    return DnsEventSinkList::Create(GetServiceLocator(), event_source_);
}

orx::result_t DnsResolverCore::SetupSetTimeout(const std::uint32_t* timeout)
{
    return timeout ? StoreTimeout(*timeout) : orx::sOk;
}

orx::result_t DnsResolverCore::SettingsSetTimeout(const std::uint32_t* timeout)
{
    if (!timeout)
        return orx::eInvalidArg;
    return StoreTimeout(*timeout);
}

orx::result_t DnsResolverCore::GetTimeout(std::uint32_t* timeout)
{
    if (!timeout)
        return orx::eInvalidArg;
    return orx::CallGuarded([&] {
        orx::MutexGuard guard(&mutex_);
        *timeout = timeout_;
        return orx::sOk;
    });
}

orx::result_t DnsResolverCore::StoreTimeout(std::uint32_t timeout)
{
    return orx::CallGuarded([&] {
        orx::MutexGuard guard(&mutex_);
        timeout_ = timeout;
        return orx::sOk;
    });
}

orx::result_t DnsResolverCore::Advise(IDnsResolverEvents* sink)
{
    return event_source_->Advise(sink);
}

orx::result_t DnsResolverCore::Unadvise(IDnsResolverEvents* sink)
{
    return event_source_->Unadvise(sink);
}

}  // namespace netloom
