// libnetloom as a host meets it: opened by its file name, used through its two exports.
#include <gtest/gtest.h>

#include <vector>

#include "class_switches.h"
#include "netloom/ihttp_client_factory.h"
#include "not_implemented_service.h"
#include "not_implemented_service2.h"
#include "orx_test/loaded_module.h"
#include "test_paths.h"

namespace {

using orx::objptr_t;

constexpr orx::clsid_t kSecureLogicFactoryClassId = 0xD7EB7D14;
constexpr orx::clsid_t kProxyDetectorClassId = 0xB4CB1E28;
constexpr orx::clsid_t kProxySettingsProviderClassId = 0x38255634;

// Gives each test a freshly opened module and its own set of counting services, and checks after
// the test body that nothing was left behind.
class NetloomModule : public ::testing::Test {
protected:
    void TearDown() override
    {
        // The pointers local to a test body are gone by now, so an object still keeping the module
        // loaded, or a service still referenced, is a leak.
        EXPECT_EQ(module.CanUnload(), 0);
        services.ExpectAllReleased();
    }

    // Declared before the services, so it is destroyed after them.
    orx_test::LoadedModule module{test_paths::kNetloomModule};
    orx_test::ModuleServices services;
};

TEST_F(NetloomModule, AClassNoSwitchServesClearsTheFactory)
{
    ASSERT_TRUE(module.loaded()) << module.error();
    // An unknown id and 0.
    const std::vector<orx::clsid_t> class_ids = {0x12345678, 0};
    for (orx::clsid_t class_id : class_ids) {
        // The address serves as a recognisable non-null value and is never used as a factory; it
        // shows that the call really clears the pointer.
        auto* sentinel = reinterpret_cast<orx::IObjectFactory*>(&services);
        orx::IObjectFactory* out = sentinel;
        EXPECT_EQ(module.GetObjectFactory(&services.locator, class_id, &out),
                  orx::eNotImplemented)
            << std::hex << class_id;
        EXPECT_EQ(out, nullptr) << std::hex << class_id;
    }
    // A null output pointer is reported ahead of the unknown class id, which would otherwise give
    // eNotImplemented.
    EXPECT_EQ(module.GetObjectFactory(&services.locator, 0x12345678, nullptr), orx::eInvalidArg);
}

// Runs the same checks for seven class ids. Each round releases its factory before the next
// begins, so the unload answers belong to that one class.
TEST_F(NetloomModule, ServedClassesGiveAFactoryThatKeepsTheModuleLoaded)
{
    ASSERT_TRUE(module.loaded()) << module.error();
    for (orx::clsid_t class_id :
         {kSecureLogicFactoryClassId, kProxyDetectorClassId, kProxySettingsProviderClassId,
          netloom::kHttpClientFactoryClassId, netloom::kHttpClientFactoryWithSettingsClassId,
          netloom::kNotImplementedServiceClassId, netloom::kNotImplementedService2ClassId}) {
        objptr_t<orx::IObjectFactory> factory;
        ASSERT_EQ(module.GetObjectFactory(&services.locator, class_id, factory.Ref()), orx::sOk)
            << std::hex << class_id;
        // The factory held here is what must keep the module from being unloaded.
        EXPECT_EQ(module.CanUnload(), orx::sFalse);

        objptr_t<orx::IObject> same;
        // Interface id 0 asks for the basic object; it and the factory interface must both be
        // served, and the first must give the same pointer as the factory.
        EXPECT_EQ(factory->QueryInterface(0, reinterpret_cast<void**>(same.Ref())), orx::sOk);
        EXPECT_EQ(same.get(), factory.get());
        EXPECT_EQ(factory->QueryInterface(orx::IObjectFactory::interface_id,
                                          reinterpret_cast<void**>(same.Ref())),
                  orx::sOk);
        // Starts non-null so that the refusal can be seen to clear it.
        void* other = &services;
        EXPECT_EQ(factory->QueryInterface(0x12345678, &other), orx::eNoInterface);
        EXPECT_EQ(other, nullptr);
        // Both references must be gone before the module may report that it can be unloaded.
        same.reset();
        factory.reset();
        EXPECT_EQ(module.CanUnload(), orx::sOk) << std::hex << class_id;
    }
}

// Follows one object from creation to release, then asks the factory for an interface the object
// does not have.
TEST_F(NetloomModule, TheNotImplementedServiceAnswersOnlyItsInterfaceAndImplementsNothing)
{
    auto service = orx_test::CreateFromModule<netloom::INotImplementedService>(
        module, netloom::kNotImplementedServiceClassId, &services.locator);
    ASSERT_TRUE(service);
    // The answer must be the same with null arguments and with real ones.
    EXPECT_EQ(service->Call(nullptr, nullptr), orx::eNotImplemented);
    int argument = 5;
    EXPECT_EQ(service->Call(&argument, &argument), orx::eNotImplemented);
    objptr_t<orx::IObject> primary;
    EXPECT_EQ(service->QueryInterface(0, reinterpret_cast<void**>(primary.Ref())), orx::sOk);
    EXPECT_EQ(primary.get(), service.get());
    // The object holds the allocator, the tracer and the locator.
    EXPECT_EQ(services.allocator.live_blocks(), 1u);
    // One reference each shows that the factory used for the creation has left none of its own
    // behind.
    EXPECT_EQ(services.tracer.refs(), 1u);
    EXPECT_EQ(services.locator.refs(), 1u);
    primary.reset();
    // The last reference goes here, and with it the object's memory block and its hold on the
    // module.
    service.reset();
    EXPECT_EQ(module.CanUnload(), orx::sOk);
    EXPECT_EQ(services.allocator.live_blocks(), 0u);

    // Made for another interface, the object is gone again at once.
    objptr_t<orx::IObjectFactory> factory =
        orx_test::FactoryOf(module, netloom::kNotImplementedServiceClassId, &services.locator);
    ASSERT_TRUE(factory);
    void* out = &services;
    EXPECT_EQ(factory->CreateInstance(&services.locator, 0x12345678, &out), orx::eNoInterface);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(services.allocator.live_blocks(), 0u);
    // One allocation for the service above and one for this attempt: the object was built before
    // its interface was refused, then freed.
    EXPECT_EQ(services.allocator.allocs(), 2);
}

// Takes away one service at a time after the factory has been obtained, so the failures come from
// creating the object. The code set in the locator must reach the caller unchanged.
TEST_F(NetloomModule, TheNotImplementedServiceWithoutItsServicesFailsWithTheLocatorsCode)
{
    objptr_t<orx::IObjectFactory> factory =
        orx_test::FactoryOf(module, netloom::kNotImplementedServiceClassId, &services.locator);
    ASSERT_TRUE(factory);
    void* out = &services;
    services.locator.Fail(orx::ITracer::service_id, orx::eNotFound);
    constexpr orx::iid_t kIid = netloom::INotImplementedService::interface_id;
    EXPECT_EQ(factory->CreateInstance(&services.locator, kIid, &out),
              orx::eNotFound);
    // Whatever was allocated before the tracer lookup failed must have been given back.
    EXPECT_EQ(services.allocator.live_blocks(), 0u);
    EXPECT_EQ(module.CanUnload(), orx::sFalse) << "only the factory lives";

    // Without an allocator nothing is made and nothing traced.
    services.locator.Provide(orx::ITracer::service_id, &services.tracer);
    // The tracer is available again at this point, so the empty trace below is not due to a
    // missing tracer.
    services.locator.Fail(orx::IAllocator::service_id, orx::eAccessDenied);
    EXPECT_EQ(factory->CreateInstance(&services.locator, kIid, &out),
              orx::eAccessDenied);
    EXPECT_TRUE(services.tracer.lines().empty());
    services.locator.Provide(orx::IAllocator::service_id, &services.allocator);
}

// Getting the factory succeeds, while each creation through it fails, whichever of the three
// interfaces is asked for.
TEST_F(NetloomModule, TheSecondServiceIsHandedOutAsAFactoryButNeverMade)
{
    objptr_t<orx::IObjectFactory> factory;
    ASSERT_EQ(module.GetObjectFactory(&services.locator, netloom::kNotImplementedService2ClassId,
                                      factory.Ref()),
              orx::sOk);
    for (orx::iid_t iid : {orx::iid_t{0}, netloom::INotSupportedService::interface_id,
                           netloom::INotSupportedService2::interface_id}) {
        // A non-null start value shows that this factory leaves the output alone, unlike the
        // refused interface of the first service, which clears it.
        void* out = &services;
        EXPECT_EQ(factory->CreateInstance(&services.locator, iid, &out), orx::eNotSupported);
        EXPECT_EQ(out, &services) << "out is not written";
    }
    std::vector<std::string> texts;
    for (const orx_test::TracedLine& line : services.tracer.lines()) {
        EXPECT_EQ(line.level, orx::kTraceError);
        texts.push_back(line.text);
    }
    // Three attempts must leave exactly three equal lines, one for each interface id tried.
    EXPECT_EQ(texts, std::vector<std::string>(3, "Failed to construct object; result = 80000042"));
    EXPECT_EQ(services.allocator.live_blocks(), 0u);
}

// Compares the whole table, so a switch that is added, removed or moved fails the test until the
// expected list follows.
TEST(NetloomClassSwitches, AreAskedInTheModulesFixedOrder)
{
    const std::vector<orx::ClassSwitch> expected = {
        &netloom::GetUrlNormalizerObjectFactory,   &netloom::GetDnsResolverObjectFactory,
        &netloom::GetHttpClientObjectFactory,      &netloom::GetDnsCacheObjectFactory,
        &netloom::GetSecureTransportObjectFactory, &netloom::GetProxyObjectFactory,
        &netloom::GetNotImplementedServiceObjectFactory,
        &netloom::GetNotImplementedService2ObjectFactory,
    };
    EXPECT_EQ(std::vector<orx::ClassSwitch>(std::begin(netloom::kClassSwitches),
                                            std::end(netloom::kClassSwitches)),
              expected);
}

// Each switch answers only for its own classes: for every other id it clears the factory and
// answers eNotImplemented, so that the next switch is asked.
TEST(NetloomClassSwitches, EachServesItsOwnClassesOnly)
{
    orx_test::ModuleServices services;
    struct Case {
        orx::ClassSwitch class_switch;
        orx::clsid_t own_class_id;
    };
    // The table is run against itself: each of the three switches is asked for all three class
    // ids, which makes three hits and six refusals.
    const Case cases[] = {
        {&netloom::GetSecureTransportObjectFactory, kSecureLogicFactoryClassId},
        {&netloom::GetNotImplementedServiceObjectFactory, netloom::kNotImplementedServiceClassId},
        {&netloom::GetNotImplementedService2ObjectFactory,
         netloom::kNotImplementedService2ClassId},
    };
    for (const Case& c : cases) {
        for (const Case& other : cases) {
            // A non-null start value, so that a refusal has to clear it to pass.
            orx::IObjectFactory* out = reinterpret_cast<orx::IObjectFactory*>(&services);
            const orx::result_t result =
                c.class_switch(&services.locator, other.own_class_id, &out);
            // Both loops refer to elements of the same array, so equal addresses mean that the
            // switch is asked for its own class.
            if (&other == &c) {
                EXPECT_EQ(result, orx::sOk);
                // Asserted rather than expected, because the next line calls through the pointer.
                ASSERT_NE(out, nullptr);
                // A count of 0 shows that the caller held the sole reference to the factory.
                EXPECT_EQ(out->Release(), 0u);
            } else {
                EXPECT_EQ(result, orx::eNotImplemented);
                EXPECT_EQ(out, nullptr);
            }
        }
    }
    // This test runs without the fixture and its TearDown, so it checks the services itself.
    services.ExpectAllReleased();
}

}  // namespace
