// The sinks attached to one DNS resolver. The resolvers never call them: the list exists so that
// the cache can attach itself to a resolver it wraps.
#pragma once

#include "idns_resolver_event_source.h"
#include "orx/interface_list.h"
#include "orx/object.h"
#include "orx/object_root.h"
#include "orx/objptr.h"
#include "orx/vector.h"
#include "orx/writer_preferring_lock.h"

namespace netloom {

class DnsEventSinkList : public IDnsResolverEventSource,
                         public orx::ObjectRootEx<orx::AllocatorTracerLocatorStrategy> {
public:
    using Interfaces = orx::InterfaceList<IDnsResolverEventSource>;
    using CreationPolicy = orx::LocatorObjectFactory;

    // A new list with its lock made, into `out`; the lock's error as a result code (then nothing
    // is kept), or the code of the object's creation.
    static orx::result_t Create(orx::IServiceLocator* locator,
                                orx::objptr_t<IDnsResolverEventSource>& out);

    // Neither null nor a sink attached already is refused.
    orx::result_t Advise(IDnsResolverEvents* sink) override;
    orx::result_t Unadvise(IDnsResolverEvents* sink) override;

protected:
    explicit DnsEventSinkList(orx::IServiceLocator* locator);
    ~DnsEventSinkList() = default;

private:
    // Its storage comes from malloc.
    orx::vector_t<orx::objptr_t<IDnsResolverEvents>> sinks_;
    orx::WriterPreferringLock lock_;
};

}  // namespace netloom
