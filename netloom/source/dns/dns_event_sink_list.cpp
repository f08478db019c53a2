/*
 * Keeps references to event sinks in a vector and takes a write lock for each change. Create hands
 * the list out only once its lock exists, so Advise and Unadvise can rely on it. Advise does not
 * look for duplicates and Unadvise removes the first match, so a sink attached twice needs two
 * removals.
 */
#include "dns_event_sink_list.h"

#include <utility>

#include "orx/exception_mapping.h"
#include "orx/lock_traits.h"

namespace netloom {

DnsEventSinkList::DnsEventSinkList(orx::IServiceLocator* locator) : ObjectRootEx(locator) {}

orx::result_t DnsEventSinkList::Create(orx::IServiceLocator* locator,
                                       orx::objptr_t<IDnsResolverEventSource>& out)
{
    orx::Object<DnsEventSinkList, orx::LocatorObjectFactory>* list = nullptr;
    orx::result_t result = orx::LocatorObjectFactory::Create<DnsEventSinkList>(locator, &list);
    if (orx::Failed(result))
        return result;
    result = list->lock_.Create();
    if (orx::Succeeded(result))
        out = static_cast<IDnsResolverEventSource*>(list);
    // Gives up the creation's reference: after a success `out` keeps the list alive, after a
    // failure the list goes here.
    list->Release();
    return result;
}

orx::result_t DnsEventSinkList::Advise(IDnsResolverEvents* sink)
{
    return orx::CallGuarded([&] {
        orx::WriteLockGuard guard(lock_.get());
        sinks_.push_back(orx::objptr_t<IDnsResolverEvents>(sink));
        return orx::sOk;
    });
}

orx::result_t DnsEventSinkList::Unadvise(IDnsResolverEvents* sink)
{
    return orx::CallGuarded([&] {
        // Declared outside the locked block so that the sink's reference is dropped after the
        // unlock; a sink destroyed by that cannot run its destructor under the lock.
        orx::objptr_t<IDnsResolverEvents> removed;
        {
            orx::WriteLockGuard guard(lock_.get());
            for (auto entry = sinks_.begin(); entry != sinks_.end(); ++entry) {
                if (entry->get() == sink) {
                    removed = std::move(*entry);
                    sinks_.erase(entry);
                    return orx::sOk;
                }
            }
        }
        return orx::sFalse;
    });
}

}  // namespace netloom
