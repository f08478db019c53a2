// The DNS cache: the answers of forward and reverse queries for a lifetime, failed queries for a
// shorter one, and one query at a time per name (callers of a name whose query runs wait for
// its answer). It never queries a resolver itself: the caching resolvers that it wraps around
// resolvers offer it every query and report the outcome (IDnsResolverEvents).
#pragma once

#include <pthread.h>

#include <cstdint>

#include "dns_cache_store.h"
#include "dns_completion_signal.h"
#include "idns_cache.h"
#include "idns_cache_construct.h"
#include "idns_cache_settings.h"
#include "idns_resolver_events.h"
#include "orx/datetime.h"
#include "orx/interface_list.h"
#include "orx/object.h"
#include "orx/object_root.h"

namespace netloom {

class DnsCache : public IDnsCache,
                 public IDnsCacheConstruct,
                 public IDnsCacheSettings,
                 public IDnsResolverEvents,
                 public orx::ObjectRootEx<orx::AllocatorTracerLocatorStrategy> {
public:
    using Interfaces = orx::InterfaceList<IDnsCache, IDnsCacheConstruct, IDnsCacheSettings,
                                          IDnsResolverEvents>;
    using CreationPolicy = orx::InitializingObjectFactory<orx::LocatorObjectFactory>;

    orx::result_t WrapForwardResolver(IDnsForwardResolver* resolver,
                                      IDnsForwardResolver** out) override;
    orx::result_t WrapReverseResolver(IDnsReverseResolver* resolver,
                                      IDnsReverseResolver** out) override;
    orx::result_t Clear() override;

    orx::result_t Construct(const DnsCacheSettings* settings) override;
    orx::result_t SetSettings(const DnsCacheSettings* settings) override;
    orx::result_t GetSettings(DnsCacheSettings* settings) override;

    orx::result_t OnForwardStarted(const orx::string_t& host, const DnsRequestInfo* info,
                                   DnsAddressTexts& addresses) override;
    orx::result_t OnReverseStarted(const orx::string8_t& address, const DnsRequestInfo* info,
                                   DnsHostNames& names) override;
    orx::result_t OnForwardFailed(const orx::string_t& host, const DnsRequestInfo* info) override;
    orx::result_t OnReverseFailed(const orx::string8_t& address,
                                  const DnsRequestInfo* info) override;
    orx::result_t OnForwardSucceeded(const orx::string_t& host, const DnsRequestInfo* info,
                                     const DnsAddressTexts& addresses) override;
    orx::result_t OnReverseSucceeded(const orx::string8_t& address, const DnsRequestInfo* info,
                                     const DnsHostNames& names) override;

protected:
    explicit DnsCache(orx::IServiceLocator* locator);
    ~DnsCache();

    // Makes the completion signal; its error's code when that fails.
    orx::result_t Initialize();

    // The wall clock, which lifetimes and waits are measured on.
    virtual orx::DateTime CurrentTime() const { return orx::DateTime::Current(); }

    DnsForwardStore forward_;
    DnsReverseStore reverse_;

private:
    template <class Store, class Name, class Results>
    orx::result_t InternalResolve(Store& store, const Name& name, const DnsRequestInfo& info,
                                  Results& out);
    // Runs the step that stores a report, then wakes every waiter, whatever the step did.
    template <class Step>
    orx::result_t Report(Step step);

    // Read under the settings mutex.
    std::int64_t PositiveLifetime();
    std::int64_t NegativeLifetime();
    // Now as a UTC time stamp, the scale of every expiry time.
    std::int64_t Now() const { return CurrentTime().ToUtcTimeStamp(); }
    void TraceResult(orx::result_t result);

    pthread_mutex_t settings_mutex_ = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;
    DnsCacheSettings settings_;
    DnsCompletionSignal completion_;
};

}  // namespace netloom
