// libnetloom as a host meets it: opened by its file name, used through its two exports.
#include <gtest/gtest.h>

#include <vector>

#include "class_switches.h"
#include "orx_test/loaded_module.h"
#include "test_paths.h"

namespace {

class NetloomModule : public ::testing::Test {
protected:
    orx_test::LoadedModule module{test_paths::kNetloomModule};
    orx_test::ModuleServices services;
};

TEST_F(NetloomModule, ClassesNotServedYetClearTheFactory)
{
    ASSERT_TRUE(module.loaded()) << module.error();
    // An unknown id, and the ids of the components that are still to come.
    const std::vector<orx::clsid_t> class_ids = {0x12345678, 0xF092C894, 0xE8E3BD9C,
                                                 0x5284BBC5, 0x69DCD555, 0x89A14D89, 0x6C3802C3,
                                                 0xD7EB7D14, 0xB4CB1E28, 0x38255634, 0xE9117943,
                                                 0x618FA0F7, 0};
    for (orx::clsid_t class_id : class_ids) {
        auto* sentinel = reinterpret_cast<orx::IObjectFactory*>(&services);
        orx::IObjectFactory* out = sentinel;
        EXPECT_EQ(module.GetObjectFactory(&services.locator, class_id, &out),
                  orx::eNotImplemented)
            << std::hex << class_id;
        EXPECT_EQ(out, nullptr) << std::hex << class_id;
    }
    EXPECT_EQ(module.GetObjectFactory(&services.locator, 0x12345678, nullptr), orx::eInvalidArg);
    EXPECT_EQ(module.CanUnload(), 0);
}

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

}  // namespace
