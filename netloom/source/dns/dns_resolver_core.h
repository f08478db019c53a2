// What the forward and the reverse resolver share: the time-out that a cache reads from them,
// the list of attached sinks, and the system resolver's functions.
#pragma once

#include <pthread.h>

#include <cstdint>

#include "idns_resolver_event_source.h"
#include "idns_resolver_settings.h"
#include "idns_resolver_setup.h"
#include "orx/object_root.h"
#include "orx/objptr.h"
#include "system_resolver_calls.h"

namespace netloom {

class DnsResolverCore : public DnsResolverSetupFace,
                        public DnsResolverSettingsFace,
                        public IDnsResolverEventSource,
                        public orx::ObjectRootEx<orx::AllocatorTracerLocatorStrategy> {
public:
    orx::result_t GetTimeout(std::uint32_t* timeout) override;
    orx::result_t Advise(IDnsResolverEvents* sink) override;
    orx::result_t Unadvise(IDnsResolverEvents* sink) override;

protected:
    explicit DnsResolverCore(orx::IServiceLocator* locator);
    ~DnsResolverCore();

    // Makes the sink list; the code of its lock when that cannot be made.
    orx::result_t Initialize();

    // A null pointer changes nothing.
    orx::result_t SetupSetTimeout(const std::uint32_t* timeout) override;
    // A null pointer is refused.
    orx::result_t SettingsSetTimeout(const std::uint32_t* timeout) override;

    // The functions the queries go through: the C library's.
    virtual const SystemResolverCalls& Calls() const { return SystemResolver(); }

private:
    orx::result_t StoreTimeout(std::uint32_t timeout);

    std::uint32_t timeout_ = 0;
    pthread_mutex_t mutex_ = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;
    orx::objptr_t<IDnsResolverEventSource> event_source_;
};

}  // namespace netloom
