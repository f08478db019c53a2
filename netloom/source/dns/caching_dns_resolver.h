// The resolvers that the DNS cache hands out: the interfaces of the resolver they wrap, every
// query offered to the cache first and passed on only when the cache says so, and its outcome
// reported to the cache. They take no lock of their own.
#pragma once

#include <atomic>
#include <cstdint>

#include "idns_forward_resolver.h"
#include "idns_resolver_events.h"
#include "idns_resolver_settings.h"
#include "idns_resolver_setup.h"
#include "idns_reverse_resolver.h"
#include "orx/interface_list.h"
#include "orx/object.h"
#include "orx/object_root.h"
#include "orx/objptr.h"

namespace netloom {

// What differs between the directions.
struct ForwardDnsDirection {
    using Resolver = IDnsForwardResolver;
    using Name = orx::string_t;
    using Results = DnsAddressTexts;
};
struct ReverseDnsDirection {
    using Resolver = IDnsReverseResolver;
    using Name = orx::string8_t;
    using Results = DnsHostNames;
};

template <class Direction>
class CachingDnsResolverBase : public Direction::Resolver,
                               public DnsResolverSetupFace,
                               public DnsResolverSettingsFace,
                               public orx::ObjectRootEx<orx::AllocatorTracerLocatorStrategy> {
public:
    using Interfaces = orx::InterfaceList<typename Direction::Resolver, IDnsResolverSetup,
                                          IDnsResolverSettings>;
    using CreationPolicy = orx::LocatorObjectFactory;
    using Name = typename Direction::Name;
    using Results = typename Direction::Results;

    // The wrapped resolver's time-out, which also becomes the cache's wait window for the
    // queries of this resolver.
    orx::result_t GetTimeout(std::uint32_t* timeout) override;

    // The wrap's steps after the object is made: attaches the sink to the resolver's event source
    // (when it has one) and reads its time-out; a resolver without IDnsResolverSettings cannot be
    // wrapped.
    orx::result_t Attach(IDnsResolverEvents* sink, typename Direction::Resolver* resolver);

protected:
    explicit CachingDnsResolverBase(orx::IServiceLocator* locator) : ObjectRootEx(locator) {}
    ~CachingDnsResolverBase();

    // The query of either direction. The cache records only what the wrapped resolver answered
    // for the name, whatever the caller's vector held before; every query that the cache let
    // through is reported, also one whose resolver threw.
    orx::result_t Ask(const Name& name, const DnsQueryOptions* options, Results& results);

    // Both refuse a null pointer, store the copy and pass the value on.
    orx::result_t SetupSetTimeout(const std::uint32_t* timeout) override;
    orx::result_t SettingsSetTimeout(const std::uint32_t* timeout) override;

private:
    orx::objptr_t<IDnsResolverEvents> sink_;
    orx::objptr_t<typename Direction::Resolver> wrapped_;
    // Attached to the wrapped resolver's event source, so detached again at the end.
    bool advised_ = false;
    std::atomic<std::uint32_t> timeout_{0};
};

class CachingDnsForwardResolver : public CachingDnsResolverBase<ForwardDnsDirection> {
public:
    orx::result_t Resolve(const orx::string_t& host, const DnsQueryOptions* options,
                          DnsAddressTexts& addresses) override
    {
        return Ask(host, options, addresses);
    }

protected:
    using CachingDnsResolverBase::CachingDnsResolverBase;
    ~CachingDnsForwardResolver() = default;
};

class CachingDnsReverseResolver : public CachingDnsResolverBase<ReverseDnsDirection> {
public:
    orx::result_t ReverseLookup(const orx::string8_t& address, const DnsQueryOptions* options,
                                DnsHostNames& names) override
    {
        return Ask(address, options, names);
    }

protected:
    using CachingDnsResolverBase::CachingDnsResolverBase;
    ~CachingDnsReverseResolver() = default;
};

// A caching resolver around `resolver` that reports to `sink`, made from `locator` (the cache's),
// as its resolver interface in *out. eInvalidArg for a null resolver or out pointer.
orx::result_t WrapDnsForwardResolver(orx::IServiceLocator* locator, IDnsResolverEvents* sink,
                                     IDnsForwardResolver* resolver, IDnsForwardResolver** out);
orx::result_t WrapDnsReverseResolver(orx::IServiceLocator* locator, IDnsResolverEvents* sink,
                                     IDnsReverseResolver* resolver, IDnsReverseResolver** out);

}  // namespace netloom
