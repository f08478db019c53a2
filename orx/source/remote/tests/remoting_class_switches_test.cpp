// The remote-call layer's services and metainfo class switches: which ids each answers, and the
// creation rules of their class factories.
#include <gtest/gtest.h>

#include "orx/imeta_info_provider.h"
#include "orx/imeta_info_registry.h"
#include "orx/module_object_count.h"
#include "orx/objptr.h"
#include "class_switch_fixture.h"
#include "iorpc_server.h"
#include "itransport_connector.h"
#include "itransport_provider.h"
#include "remoting_meta_info_get_object_factory.h"
#include "remoting_services_get_object_factory.h"

namespace {

using orx::objptr_t;

// The ids that the services switch must answer; an id added to the switch is checked for a factory
// only once it is listed here. Further down, 0x176E6A5F makes the connector and 0x6549A8A5 the
// server factory.
constexpr orx::clsid_t kServiceClasses[] = {0xCF544F63, 0xE6826D25, 0xC9BDE4C7, 0x176E6A5F,
                                            0x6549A8A5, 0xFCF2D866, 0xE082E34F, 0xF848DF32};

class RemotingServiceSwitches : public remote_test::ClassSwitchTest {
protected:
    // Uses EXPECT because an ASSERT cannot leave a function that returns a value. After a failed
    // lookup the test therefore goes on, and the result has to be tested before use wherever it
    // may be null.
    objptr_t<orx::IObjectFactory> FactoryOf(orx::clsid_t class_id)
    {
        objptr_t<orx::IObjectFactory> factory;
        EXPECT_EQ(orx::RemotingServicesGetObjectFactory(&locator, class_id, factory.Ref()),
                  orx::sOk)
            << std::hex << class_id;
        return factory;
    }
};

TEST_F(RemotingServiceSwitches, EachServiceClassHasAFactoryThatCountsWhileItLives)
{
    for (orx::clsid_t class_id : kServiceClasses) {
        // The count is compared with its value just before, so the check does not depend on what
        // else is alive in the module.
        const int before = orx::ModuleObjectCount.load();
        auto factory = FactoryOf(class_id);
        ASSERT_TRUE(factory);
        EXPECT_EQ(orx::ModuleObjectCount.load(), before + 1);
        void* itself = nullptr;
        ASSERT_EQ(factory->QueryInterface(orx::IObjectFactory::interface_id, &itself), orx::sOk);
        EXPECT_EQ(itself, static_cast<void*>(factory.get()));
        // Gives back the reference that QueryInterface added through `itself`. Without it the
        // factory would outlive the reset below and the count would stay at before + 1.
        factory->Release();
        factory.reset();
        EXPECT_EQ(orx::ModuleObjectCount.load(), before);
    }
}

TEST_F(RemotingServiceSwitches, OtherIdsGiveNullAndNotImplemented)
{
    // 0x176E6A60 is one above the connector's id, which shows that the whole id is compared.
    // 0x7642A319 is answered by the metainfo switch instead.
    for (orx::clsid_t class_id : {0x2839FB5Eu, 0x7642A319u, 0x176E6A60u, 0u}) {
        // A non-null pointer that is never followed: finding null afterwards proves that the
        // switch wrote it.
        orx::IObjectFactory* out = reinterpret_cast<orx::IObjectFactory*>(&allocator);
        EXPECT_EQ(orx::RemotingServicesGetObjectFactory(&locator, class_id, &out),
                  orx::eNotImplemented)
            << std::hex << class_id;
        EXPECT_EQ(out, nullptr);
    }
    // The same the other way round: the connector's id means nothing to the metainfo switch.
    orx::IObjectFactory* out = reinterpret_cast<orx::IObjectFactory*>(&allocator);
    EXPECT_EQ(orx::RemotingMetaInfoGetObjectFactory(&locator, 0x176E6A5F, &out),
              orx::eNotImplemented);
    EXPECT_EQ(out, nullptr);
}

TEST_F(RemotingServiceSwitches, TheConnectorIsItsOwnInterfaceZeroAndNothingElseOfAProvider)
{
    auto factory = FactoryOf(0x176E6A5F);
    // Taken while the factory is alive, so the factory is part of both sides of the later
    // comparisons and only the connector can make a difference.
    const int before = orx::ModuleObjectCount.load();
    objptr_t<orx::IObject> connector;
    ASSERT_EQ(factory->CreateInstance(&locator, 0, reinterpret_cast<void**>(connector.Ref())),
              orx::sOk);
    EXPECT_EQ(allocator.live_blocks(), 1u) << "its memory comes from the locator's allocator";
    objptr_t<orx::ITransportConnector> typed;
    ASSERT_EQ(connector->QueryInterface(orx::ITransportConnector::interface_id,
                                        reinterpret_cast<void**>(typed.Ref())),
              orx::sOk);
    EXPECT_EQ(static_cast<void*>(typed.get()), static_cast<void*>(connector.get()));
    // Both pointers hold the same object, so both must let go before the count can fall back.
    typed.reset();
    connector.reset();
    EXPECT_EQ(orx::ModuleObjectCount.load(), before);

    // The refused interface is only noticed once a connector exists, so the failing call has to
    // destroy that connector and set the result to null.
    void* out = &allocator;
    EXPECT_EQ(factory->CreateInstance(&locator, orx::ITransportProvider::interface_id, &out),
              orx::eNoInterface);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(allocator.live_blocks(), 0u) << "the connector was destroyed again";
    EXPECT_EQ(orx::ModuleObjectCount.load(), before);
}

TEST_F(RemotingServiceSwitches, ALocatorWithoutAllocatorMakesNoConnectorOrServerFactory)
{
    // Only creation needs the allocator: FactoryOf still expects success for both ids after this.
    locator.Fail(orx::IAllocator::service_id, orx::eNotFound);
    for (orx::clsid_t class_id : {0x176E6A5Fu, 0x6549A8A5u}) {
        auto factory = FactoryOf(class_id);
        void* out = &allocator;
        EXPECT_EQ(factory->CreateInstance(&locator, 0, &out), orx::eNotFound);
        // A failed service lookup leaves the caller's pointer as it was, unlike a refused
        // interface, which sets it to null.
        EXPECT_EQ(out, &allocator);
    }
}

TEST_F(RemotingServiceSwitches, TheServerFactoryAnswersItsTwoInterfaces)
{
    auto factory = FactoryOf(0x6549A8A5);
    objptr_t<orx::IORPCServerFactory> servers;
    ASSERT_EQ(factory->CreateInstance(&locator, orx::IORPCServerFactory::interface_id,
                                      reinterpret_cast<void**>(servers.Ref())),
              orx::sOk);
    objptr_t<orx::IORPCServerFactorySettings> settings;
    ASSERT_EQ(servers->QueryInterface(orx::IORPCServerFactorySettings::interface_id,
                                      reinterpret_cast<void**>(settings.Ref())),
              orx::sOk);
    // Null settings are accepted.
    EXPECT_EQ(settings->SetSettings(nullptr), orx::sOk);
    void* none = &allocator;
    EXPECT_EQ(servers->QueryInterface(0x87B88C4D, &none), orx::eNoInterface);
    EXPECT_EQ(none, nullptr);
}

TEST_F(RemotingServiceSwitches, TheMetaInfoSwitchMakesTheRemotingProvider)
{
    objptr_t<orx::IObjectFactory> factory;
    // This is the id that the services switch refuses above.
    ASSERT_EQ(orx::RemotingMetaInfoGetObjectFactory(&locator, 0x7642A319, factory.Ref()),
              orx::sOk);
    objptr_t<orx::IMetaInfoProvider> provider;
    ASSERT_EQ(factory->CreateInstance(&locator, orx::IMetaInfoProvider::interface_id,
                                      reinterpret_cast<void**>(provider.Ref())),
              orx::sOk);
    // The registry is asked of the provider itself, so one object has to answer both interfaces.
    objptr_t<orx::IMetaInfoRegistry> registry;
    EXPECT_EQ(provider->QueryInterface(orx::IMetaInfoRegistry::interface_id,
                                       reinterpret_cast<void**>(registry.Ref())),
              orx::sOk);
}

}  // namespace
