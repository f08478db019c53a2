/*
 * Puts a DNS cache, seen as an event sink, in front of a resolver. A wrap function creates the
 * object, Attach binds it to the sink and the resolver, and from then on Ask offers each query to
 * the sink, asks the resolver only on eNotMatched and reports the outcome back. Small overloads
 * chosen by the name and result types let one template serve both directions. Attach must have
 * succeeded before the first query, since Ask uses both pointers unchecked. The time-out copy is
 * shared by queries and setters and is therefore atomic.
 */
#include "caching_dns_resolver.h"

#include <iterator>

#include "idns_resolver_event_source.h"
#include "orx/exception_mapping.h"

namespace netloom {

namespace {

// The calls that differ between the directions, as overloads.
orx::result_t AskResolver(IDnsForwardResolver& resolver, const orx::string_t& host,
                          const DnsQueryOptions* options, DnsAddressTexts& addresses)
{
    return resolver.Resolve(host, options, addresses);
}
orx::result_t AskResolver(IDnsReverseResolver& resolver, const orx::string8_t& address,
                          const DnsQueryOptions* options, DnsHostNames& names)
{
    return resolver.ReverseLookup(address, options, names);
}

// The result vector is not const here, since the sink may answer the query itself by filling it.
orx::result_t OfferToCache(IDnsResolverEvents& sink, const orx::string_t& host,
                           const DnsRequestInfo* info, DnsAddressTexts& addresses)
{
    return sink.OnForwardStarted(host, info, addresses);
}
orx::result_t OfferToCache(IDnsResolverEvents& sink, const orx::string8_t& address,
                           const DnsRequestInfo* info, DnsHostNames& names)
{
    return sink.OnReverseStarted(address, info, names);
}

void ReportAnswer(IDnsResolverEvents& sink, const orx::string_t& host, const DnsRequestInfo* info,
                  const DnsAddressTexts& addresses)
{
    sink.OnForwardSucceeded(host, info, addresses);
}
void ReportAnswer(IDnsResolverEvents& sink, const orx::string8_t& address,
                  const DnsRequestInfo* info, const DnsHostNames& names)
{
    sink.OnReverseSucceeded(address, info, names);
}

void ReportFailure(IDnsResolverEvents& sink, const orx::string_t& host, const DnsRequestInfo* info)
{
    sink.OnForwardFailed(host, info);
}
void ReportFailure(IDnsResolverEvents& sink, const orx::string8_t& address,
                   const DnsRequestInfo* info)
{
    sink.OnReverseFailed(address, info);
}

// Forward queries always send the flag byte 0.
std::uint8_t RequestFlag(ForwardDnsDirection, const DnsQueryOptions*)
{
    return 0;
}
std::uint8_t RequestFlag(ReverseDnsDirection, const DnsQueryOptions* options)
{
    // A query without options counts as flag 0.
    return options ? options->flag : 0;
}

// The face I of `object`; eNoInterface also for an answer of success without a pointer.
template <class I>
orx::result_t QueryFace(orx::IObject* object, orx::objptr_t<I>& face)
{
    const orx::result_t result =
        object->QueryInterface(I::interface_id, reinterpret_cast<void**>(face.Ref()));
    // Turning a null success into a failure lets callers use the pointer after checking the result
    // alone.
    return orx::Succeeded(result) && !face ? orx::eNoInterface : result;
}

// Resolver is deduced from both pointers, so the wrapped object and the one handed out have the
// same interface type.
template <class Caching, class Resolver>
orx::result_t WrapDnsResolver(orx::IServiceLocator* locator, IDnsResolverEvents* sink,
                              Resolver* resolver, Resolver** out)
{
    if (!resolver || !out)
        return orx::eInvalidArg;
    orx::Object<Caching, orx::LocatorObjectFactory>* object = nullptr;
    orx::result_t result = orx::LocatorObjectFactory::Create<Caching>(locator, &object);
    if (orx::Failed(result))
        return result;
    result = object->Attach(sink, resolver);
    if (orx::Failed(result)) {
        // Drops the half-attached object; its destructor undoes the Advise if that had already
        // happened.
        object->Release();
        return result;
    }
    // Reached only after a successful Attach, so no caller gets a resolver that is not bound yet.
    return orx::detail::HandOut(object, Resolver::interface_id, reinterpret_cast<void**>(out));
}

}  // namespace

template <class Direction>
CachingDnsResolverBase<Direction>::~CachingDnsResolverBase()
{
    orx::objptr_t<IDnsResolverEventSource> source;
    // The flag is tested first: an object whose Attach stopped early was never advised, and its
    // resolver pointer may still be null.
    if (advised_ && orx::Succeeded(QueryFace(wrapped_.get(), source)))
        source->Unadvise(sink_.get());
}

template <class Direction>
orx::result_t CachingDnsResolverBase<Direction>::Attach(IDnsResolverEvents* sink,
                                                        typename Direction::Resolver* resolver)
{
    return orx::CallGuarded([&] {
        // Both references are stored before any step that can fail, because the destructor needs
        // them to detach.
        sink_ = sink;
        wrapped_ = resolver;
        orx::objptr_t<IDnsResolverEventSource> source;
        // A resolver without an event source is wrapped without one.
        if (orx::Succeeded(QueryFace(resolver, source))) {
            const orx::result_t advised = source->Advise(sink);
            if (orx::Failed(advised))
                return advised;
            // Set before the settings are read, so that a failure further down still leads to
            // Unadvise.
            advised_ = true;
        }
        orx::objptr_t<IDnsResolverSettings> settings;
        orx::result_t result = QueryFace(resolver, settings);
        if (orx::Failed(result))
            return result;
        // GetTimeout needs a plain integer to write to, so the value passes through a local into
        // the atomic.
        std::uint32_t timeout = 0;
        result = settings->GetTimeout(&timeout);
        if (orx::Failed(result))
            return result;
        timeout_ = timeout;
        return orx::sOk;
    });
}

template <class Direction>
orx::result_t CachingDnsResolverBase<Direction>::Ask(const Name& name,
                                                     const DnsQueryOptions* options,
                                                     Results& results)
{
    return orx::CallGuarded([&] {
        // Built once, so the offer and the report carry the same time-out even if another thread
        // changes it during the query. Without options the limit and the flag are 0.
        const DnsRequestInfo info{options ? options->maxResults : 0,
                                  RequestFlag(Direction{}, options), timeout_.load()};
        const orx::result_t offered = OfferToCache(*sink_, name, &info, results);
        // Only eNotMatched lets the query through; any other code, success or failure, is the
        // sink's final word and goes to the caller unchanged.
        if (offered != orx::eNotMatched)
            return offered;
        // The resolver answers into a vector of its own, so that the cache records the name's
        // own answer, cut at the query's limit, and nothing the caller held before.
        Results answer(results.allocator());
        // The inner guard turns an exception into a failed result. With the outer guard alone, a
        // throwing resolver would leave the function before ReportFailure, and the sink would
        // never hear how the query ended.
        const orx::result_t answered =
            orx::CallGuarded([&] { return AskResolver(*wrapped_, name, options, answer); });
        if (orx::Failed(answered)) {
            ReportFailure(*sink_, name, &info);
            // What the resolver appended before it failed stays, as with the resolver alone.
            results.append(std::make_move_iterator(answer.begin()),
                           std::make_move_iterator(answer.end()));
            return answered;
        }
        // Must come before the append, which moves the strings out of the answer.
        ReportAnswer(*sink_, name, &info, answer);
        results.append(std::make_move_iterator(answer.begin()),
                       std::make_move_iterator(answer.end()));
        // Applied to the caller's whole vector, earlier entries included: with two entries held
        // before and three answered, the limit is applied to five.
        ApplyResultLimit(results, info.maxResults);
        return orx::sOk;
    });
}

template <class Direction>
orx::result_t CachingDnsResolverBase<Direction>::SetupSetTimeout(const std::uint32_t* timeout)
{
    if (!timeout)
        return orx::eInvalidArg;
    // Stored before the value is passed on, so later queries carry it even when the resolver
    // returns a failure.
    timeout_ = *timeout;
    return orx::CallGuarded([&] {
        orx::objptr_t<IDnsResolverSetup> setup;
        const orx::result_t found = QueryFace(wrapped_.get(), setup);
        // Attach does not ask for this face, so a wrapped resolver may lack it; the caller then
        // gets the lookup's error.
        return orx::Failed(found) ? found : setup->SetTimeout(timeout);
    });
}

// The same steps as SetupSetTimeout, but through the settings face, which Attach has already
// required.
template <class Direction>
orx::result_t CachingDnsResolverBase<Direction>::SettingsSetTimeout(const std::uint32_t* timeout)
{
    if (!timeout)
        return orx::eInvalidArg;
    timeout_ = *timeout;
    return orx::CallGuarded([&] {
        orx::objptr_t<IDnsResolverSettings> settings;
        const orx::result_t found = QueryFace(wrapped_.get(), settings);
        return orx::Failed(found) ? found : settings->SetTimeout(timeout);
    });
}

template <class Direction>
orx::result_t CachingDnsResolverBase<Direction>::GetTimeout(std::uint32_t* timeout)
{
    if (!timeout)
        return orx::eInvalidArg;
    return orx::CallGuarded([&] {
        orx::objptr_t<IDnsResolverSettings> settings;
        orx::result_t result = QueryFace(wrapped_.get(), settings);
        if (orx::Succeeded(result))
            result = settings->GetTimeout(timeout);
        if (orx::Failed(result))
            return result;
        // Brings the copy up to date if the resolver's time-out was changed without going through
        // this object. After a failure the old copy stays.
        timeout_ = *timeout;
        return orx::sOk;
    });
}

// The member templates are defined only in this source file, so both directions must be
// instantiated here for other files to link; a new direction needs its own line.
template class CachingDnsResolverBase<ForwardDnsDirection>;
template class CachingDnsResolverBase<ReverseDnsDirection>;

orx::result_t WrapDnsForwardResolver(orx::IServiceLocator* locator, IDnsResolverEvents* sink,
                                     IDnsForwardResolver* resolver, IDnsForwardResolver** out)
{
    // The explicit argument picks the class to create; the interface type follows from the
    // pointers.
    return WrapDnsResolver<CachingDnsForwardResolver>(locator, sink, resolver, out);
}

orx::result_t WrapDnsReverseResolver(orx::IServiceLocator* locator, IDnsResolverEvents* sink,
                                     IDnsReverseResolver* resolver, IDnsReverseResolver** out)
{
    return WrapDnsResolver<CachingDnsReverseResolver>(locator, sink, resolver, out);
}

}  // namespace netloom
