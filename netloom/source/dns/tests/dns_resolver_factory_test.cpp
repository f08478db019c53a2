// The process-wide resolver factory: resolvers from the factory registry behind the locator's
// DNS cache.
#include <gtest/gtest.h>

#include <netdb.h>

#include <string>
#include <vector>

#include "dns_cache.h"
#include "dns_class_ids.h"
#include "dns_test_texts.h"
#include "netloom/source/class_switches.h"
#include "orx/generic_object_factory.h"
#include "orx/module_object_count.h"
#include "orx_test/create_by_factory.h"
#include "orx_test/factory_registry_double.h"
#include "orx_test/loaded_module.h"
#include "resolver_interposer.h"

namespace {

using dns_test::Found;
using dns_test::ResolverInterposer;
using netloom::IDnsForwardResolver;
using netloom::IDnsReverseResolver;

// Goes through the class switch as a module's loader would, with the caller's locator. The check
// is an EXPECT because a function that returns a value cannot use ASSERT, so a failed switch is
// reported and leaves the returned holder null.
orx::objptr_t<orx::IObjectFactory> ResolverFactory(orx::IServiceLocator* locator)
{
    orx::objptr_t<orx::IObjectFactory> factory;
    EXPECT_EQ(netloom::GetDnsCacheObjectFactory(locator, netloom::kDnsResolverFactoryClassId,
                                                factory.Ref()),
              orx::sOk);
    return factory;
}

// Wraps class T in the generic factory, so that a test double can stand in the registry under a
// real resolver's class id.
template <class T>
orx::objptr_t<orx::IObjectFactory> ClassFactory()
{
    orx::objptr_t<orx::IObjectFactory> factory;
    EXPECT_EQ(orx::CreateGenericObjectFactory<T>(nullptr, orx::IObjectFactory::interface_id,
                                                 reinterpret_cast<void**>(factory.Ref())),
              orx::sOk);
    return factory;
}

class ResolverFactoryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The interposer is one object for the whole process, so answers scripted by one case
        // would otherwise still be there in the next and spoil its exact query counts.
        interposer.Reset();
        services.locator.Provide(orx::IFactoryRegistry::service_id, &registry);
    }
    void TearDown() override
    {
        // Runs after every case, including those that registered one class or none, so
        // unregistering an absent class has to be harmless.
        registry.UnregisterFactory(netloom::kDnsForwardResolverClassId);
        registry.UnregisterFactory(netloom::kDnsReverseResolverClassId);
        services.locator.Forget(netloom::IDnsCache::service_id);
        // Fixture members are destroyed only after TearDown, so the cache has to be dropped by
        // hand for the object count below to reach 0. Its service entry goes first.
        cache.reset();
        EXPECT_EQ(interposer.open_lists(), 0);
        EXPECT_EQ(orx::ModuleObjectCount.load(), 0);
    }

    // The two resolver classes in the registry, over the stand-in system resolver, and a cache
    // as the locator's service.
    void ProvideEverything()
    {
        // The class factory is a temporary that lets go at the end of the statement, so the
        // registry needs a reference of its own for the class to stay available.
        registry.RegisterFactory(netloom::kDnsForwardResolverClassId,
                                 ClassFactory<dns_test::InterposedForwardResolver>().get());
        registry.RegisterFactory(netloom::kDnsReverseResolverClassId,
                                 ClassFactory<dns_test::InterposedReverseResolver>().get());
        cache = orx_test::CreateByFactory<netloom::DnsCache, netloom::IDnsCache>(
            &services.locator);
        ASSERT_TRUE(cache);
        services.locator.Provide(netloom::IDnsCache::service_id, cache.get());
    }

    ResolverInterposer& interposer = ResolverInterposer::Instance();
    // Declared before the registry and the cache, and so destroyed after them: the locator that
    // the cache was created with outlives it.
    orx_test::ModuleServices services;
    orx_test::FactoryRegistryDouble registry;
    orx::objptr_t<netloom::IDnsCache> cache;
};

TEST_F(ResolverFactoryTest, IsOneObjectThatCountsInTheModuleWhileItIsHeld)
{
    // The count follows whether the factory is held, not how often: 0 before the first fetch, 1
    // with one holder, still 1 with two, and 0 again once both are reset.
    EXPECT_EQ(orx::ModuleObjectCount.load(), 0);
    orx::objptr_t<orx::IObjectFactory> first = ResolverFactory(&services.locator);
    orx::objptr_t<orx::IObjectFactory> second = ResolverFactory(&services.locator);
    ASSERT_TRUE(first);
    EXPECT_EQ(first.get(), second.get());
    // The module must not be unloaded under a holder.
    EXPECT_EQ(orx::ModuleObjectCount.load(), 1);
    void* face = nullptr;
    // A successful query hands out a reference. Without the Release below, the count could not
    // return to 0 when both holders are reset.
    EXPECT_EQ(first->QueryInterface(0, &face), orx::sOk);
    EXPECT_EQ(face, first.get());
    static_cast<orx::IObject*>(face)->Release();
    // Preset to a non-null address, so that the null check shows the refused query cleared it.
    // CreateInstance differs: on failure it leaves the output as it was.
    face = &services;
    EXPECT_EQ(first->QueryInterface(IDnsForwardResolver::interface_id, &face),
              orx::eNoInterface);
    EXPECT_EQ(face, nullptr);
    // Using this pointer after the last holder has gone is valid only because the factory is one
    // lasting object that its final Release does not destroy.
    orx::IObjectFactory* raw = first.get();
    first.reset();
    second.reset();
    EXPECT_EQ(orx::ModuleObjectCount.load(), 0);
    // Releases beyond those handed out change nothing, and the object stays usable.
    EXPECT_EQ(raw->Release(), 0u);
    EXPECT_EQ(orx::ModuleObjectCount.load(), 0);
    void* out = &services;
    // No resolver class is registered here, yet the code is eNoInterface and not the registry's
    // eNotFound: an unknown interface id is refused for itself.
    EXPECT_EQ(raw->CreateInstance(&services.locator, 0x12345678, &out), orx::eNoInterface);
    EXPECT_EQ(out, &services);
}

TEST_F(ResolverFactoryTest, WithoutACacheServiceNothingIsHandedOut)
{
    registry.RegisterFactory(netloom::kDnsForwardResolverClassId,
                             ClassFactory<dns_test::InterposedForwardResolver>().get());
    orx::objptr_t<orx::IObjectFactory> factory = ResolverFactory(&services.locator);
    void* out = &services;
    // The forward class is registered, so the missing cache service alone makes this fail, with
    // the code that a missing registry gives as well.
    EXPECT_EQ(factory->CreateInstance(&services.locator, IDnsForwardResolver::interface_id, &out),
              orx::eNoInterface);
    EXPECT_EQ(out, &services);
    // The resolver made on the way is gone again.
    EXPECT_EQ(services.allocator.live_blocks(), 0u);

    // With a code of its own scripted for the cache service, the factory must pass on what the
    // locator answered and not a fixed eNoInterface.
    services.locator.Fail(netloom::IDnsCache::service_id, orx::eAccessDenied);
    EXPECT_EQ(factory->CreateInstance(&services.locator, IDnsForwardResolver::interface_id, &out),
              orx::eAccessDenied);
    services.locator.Forget(netloom::IDnsCache::service_id);
}

TEST_F(ResolverFactoryTest, WithoutTheRegistryOrTheClassTheirCodesReturn)
{
    // One factory serves all the calls below. It looks its services up again in each call, so
    // withdrawing the registry shows in the very next one.
    orx::objptr_t<orx::IObjectFactory> factory = ResolverFactory(&services.locator);
    void* out = &services;
    // No reverse resolver class is registered.
    EXPECT_EQ(factory->CreateInstance(&services.locator, IDnsReverseResolver::interface_id, &out),
              orx::eNotFound);
    services.locator.Forget(orx::IFactoryRegistry::service_id);
    EXPECT_EQ(factory->CreateInstance(&services.locator, IDnsForwardResolver::interface_id, &out),
              orx::eNoInterface);
    EXPECT_EQ(out, &services);
    // The registry is still withdrawn, so eInvalidArg instead of eNoInterface shows that the null
    // output is checked before any service is looked up.
    EXPECT_EQ(factory->CreateInstance(&services.locator, IDnsForwardResolver::interface_id,
                                      nullptr),
              orx::eInvalidArg);
}

TEST_F(ResolverFactoryTest, HandsOutResolversWhoseRepeatedQueriesTheCacheAnswers)
{
    ProvideEverything();
    interposer.SetLookup("mail.example", Found({{AF_INET, "192.0.2.10"}}, "mail.example"));
    interposer.SetPointer("192.0.2.10", dns_test::ScriptedPointer{0, 0, "mail.example"});
    orx::objptr_t<orx::IObjectFactory> factory = ResolverFactory(&services.locator);
    orx::objptr_t<IDnsForwardResolver> forward;
    orx::objptr_t<IDnsReverseResolver> reverse;
    ASSERT_TRUE(dns_test::CreateBothDirections(*factory, &services.locator, forward, reverse));
    // A caching resolver: it has no event source of its own.
    void* face = nullptr;
    EXPECT_EQ(forward->QueryInterface(0x6748A5B0, &face), orx::eNoInterface);

    // The first round fills the cache and the other two must be answered from it. Without caching,
    // three rounds would ask for 6 names (3 forward, 3 confirmations) and send 3 pointer queries.
    for (int i = 0; i < 3; ++i) {
        netloom::DnsAddressTexts addresses;
        EXPECT_EQ(forward->Resolve(orx_test::Utf16("mail.example"), nullptr, addresses),
                  orx::sOk);
        EXPECT_EQ(dns_test::Plain(addresses), std::vector<std::string>{"192.0.2.10"});
        netloom::DnsHostNames names;
        EXPECT_EQ(reverse->ReverseLookup(orx::string8_t("192.0.2.10"), nullptr, names),
                  orx::sOk);
        EXPECT_EQ(dns_test::Plain(names), std::vector<std::string>{"mail.example"});
    }
    // One forward query, and one for the reverse query's confirmation.
    EXPECT_EQ(interposer.asked_names().size(), 2u);
    EXPECT_EQ(interposer.pointer_queries().size(), 1u);
}

}  // namespace
