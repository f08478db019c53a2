/*
 * Funnels the resolver's call forms into one guarded lookup and offers the class to the module's
 * factory export. The two-argument form adds the default time-out and the four-argument form
 * reorders its arguments, so both end in the three-argument form. That one runs ResolveWorker with
 * the object's own tracer and the function pair from Lookup(), and hands back its result.
 */
#include "host_resolver.h"

#include "orx/exception_mapping.h"
#include "orx/generic_object_factory.h"
#include "orx/trace_message.h"
#include "orx/trace_operands.h"

namespace namewire {

namespace {

constexpr std::uint32_t kDefaultTimeout = 5000;

}  // namespace

// The service holder and the count, behind the interface table: no state of its own.
#if defined(__i386__)
static_assert(sizeof(orx::Object<HostResolver, orx::LocatorObjectFactory>) == 20);
#endif

HostResolver::HostResolver(orx::IServiceLocator* locator) : ObjectRootEx(locator)
{
    ORX_TRACE(GetTracer(), orx::kTraceInfo)
        << "nmwire\tHostResolver::HostResolver: " << orx::AddressText{this};
}

HostResolver::~HostResolver()
{
    ORX_TRACE(GetTracer(), orx::kTraceInfo)
        << "nmwire\tHostResolver::~HostResolver: " << orx::AddressText{this};
}

orx::result_t HostResolver::Resolve(const orx::string8_t& host, AddressTexts& out)
{
    IHostResolver* self = this;
    return self->Resolve(host, out, kDefaultTimeout);
}

// The time-out has no name because ResolveWorker takes none: 0 and 5000 run the same lookup.
// Lookup() is virtual, so a derived class can replace the resolver functions without changing this
// path.
orx::result_t HostResolver::Resolve(const orx::string8_t& host, AddressTexts& out, std::uint32_t)
{
    // Running out of memory for a text is a result, like every other failure.
    return orx::CallGuarded([&] { return ResolveWorker(host, out, GetTracer(), Lookup()); });
}

orx::result_t HostResolver::Resolve(const orx::string8_t& host, std::uint32_t timeout,
                                    AddressTexts& out, void*)
{
    return Resolve(host, out, timeout);
}

orx::result_t NamewireGetObjectFactory(orx::IServiceLocator* locator, orx::clsid_t class_id,
                                       orx::IObjectFactory** out) noexcept
{
    return orx::GetObjectFactoryForClass<HostResolver>(kHostResolverClassId, locator, class_id,
                                                       out);
}

}  // namespace namewire
