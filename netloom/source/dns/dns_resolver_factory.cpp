/*
 * Builds caching resolvers: the requested interface picks a resolver class, the locator's factory
 * registry makes a plain resolver of it, and the locator's cache wraps that into the object the
 * caller gets. The factory is one static object whose only state is a reference count. That count
 * does not decide its lifetime; it keeps the module counted as in use while it is above zero.
 */
#include "dns_resolver_factory.h"

#include <optional>

#include "dns_class_ids.h"
#include "idns_cache.h"
#include "orx/exception_mapping.h"
#include "orx/ifactory_registry.h"
#include "orx/module_object_count.h"
#include "orx/objptr.h"
#include "orx/reference_count.h"
#include "orx/service_lookup.h"

namespace netloom {

namespace {

// A resolver of `class_id` through the locator's factory registry, wrapped by its cache.
template <class Resolver, class Wrap>
orx::result_t CreateCachingResolver(orx::IServiceLocator* locator, orx::clsid_t class_id,
                                    Wrap wrap, void** out)
{
    orx::objptr_t<Resolver> resolver;
    {
        // The inner block lets go of the registry and the class factory once the resolver exists,
        // before the cache is looked up.
        orx::objptr_t<orx::IFactoryRegistry> registry;
        orx::result_t result = orx::LookUpService(locator, registry);
        if (orx::Failed(result))
            return result;
        orx::objptr_t<orx::IObjectFactory> factory;
        result = registry->GetFactory(class_id, factory.Ref());
        if (orx::Failed(result))
            return result;
        result = factory->CreateInstance(locator, Resolver::interface_id,
                                         reinterpret_cast<void**>(resolver.Ref()));
        if (orx::Failed(result))
            return result;
        // Catches a success code that comes without an object, so that `wrap` is not called with a
        // null resolver.
        if (!resolver)
            return orx::eNoInterface;
    }
    orx::objptr_t<IDnsCache> cache;
    const orx::result_t found = orx::LookUpService(locator, cache);
    if (orx::Failed(found))
        return found;
    // The cast fits because CreateInstance pairs each interface id with the matching Resolver
    // type. The local reference to the plain resolver ends on return, so the wrapper must hold its
    // own.
    return wrap(*cache, resolver.get(), reinterpret_cast<Resolver**>(out));
}

}  // namespace

DnsResolverFactory& DnsResolverFactory::Instance()
{
    // Concurrent first requests wait for the one construction.
    static DnsResolverFactory factory;
    return factory;
}

std::uint32_t DnsResolverFactory::AddRef()
{
    const std::uint32_t count = refs_.fetch_add(1) + 1;
    // Only the step from 0 to 1 touches the module's count: three holders still count as one live
    // object, and the last Release takes it back.
    if (count == 1)
        orx::IncrementModuleObjectCount();
    return count;
}

std::uint32_t DnsResolverFactory::Release()
{
    const std::optional<std::uint32_t> count = orx::ReleaseReferenceUnlessZero(refs_);
    // No reference was left to give back, so the module's count must stay as it is; lowering it
    // would have no matching increment.
    if (!count)
        return 0;
    if (*count == 0)
        orx::DecrementModuleObjectCount();
    return *count;
}

orx::result_t DnsResolverFactory::QueryInterface(orx::iid_t iid, void** out)
{
    if (!out)
        return orx::eInvalidArg;
    if (iid != orx::IObject::interface_id && iid != orx::IObjectFactory::interface_id) {
        *out = nullptr;
        return orx::eNoInterface;
    }
    AddRef();
    *out = static_cast<orx::IObjectFactory*>(this);
    return orx::sOk;
}

orx::result_t DnsResolverFactory::CreateInstance(orx::IServiceLocator* locator, orx::iid_t iid,
                                                 void** out)
{
    if (!out)
        return orx::eInvalidArg;
    return orx::CallGuarded([&] {
        switch (iid) {
        case IDnsForwardResolver::interface_id:
            // The lambda supplies the one step that differs between the directions, the cache
            // method that wraps the resolver; the template does the rest.
            return CreateCachingResolver<IDnsForwardResolver>(
                locator, kDnsForwardResolverClassId,
                [](IDnsCache& cache, IDnsForwardResolver* resolver, IDnsForwardResolver** made) {
                    return cache.WrapForwardResolver(resolver, made);
                },
                out);
        case IDnsReverseResolver::interface_id:
            return CreateCachingResolver<IDnsReverseResolver>(
                locator, kDnsReverseResolverClassId,
                [](IDnsCache& cache, IDnsReverseResolver* resolver, IDnsReverseResolver** made) {
                    return cache.WrapReverseResolver(resolver, made);
                },
                out);
        default:
            return orx::eNoInterface;
        }
    });
}

}  // namespace netloom
