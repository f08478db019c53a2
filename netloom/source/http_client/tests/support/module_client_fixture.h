// The HTTP client as other modules reach it: the built libnetloom opened by its file name, its
// factories made through its export with a locator that offers the services module's thread
// pools; at the end every object of the module is gone and every service went back.
#pragma once

#include <gtest/gtest.h>

#include "netloom/ihttp_client_factory.h"
#include "orx/objptr.h"
#include "orx_test/loaded_module.h"
#include "test_paths.h"
#include "transfer_fixture.h"

namespace http_test {

using ClientPtr = orx::objptr_t<netloom::IHttpClient>;
using FactoryPtr = orx::objptr_t<netloom::IHttpClientFactory>;

class ModuleClientTest : public ::testing::Test {
protected:
    ~ModuleClientTest() override
    {
        EXPECT_TRUE(orx_test::PollUntil([&] {
            return module_.CanUnload() == orx::sOk && services_.locator.refs() == 0 &&
                   services_.allocator.live_blocks() == 0;
        }));
        services_.ExpectAllReleased();
    }

    FactoryPtr Factory(orx::clsid_t class_id)
    {
        return orx_test::CreateFromModule<netloom::IHttpClientFactory>(module_, class_id,
                                                                       &services_.locator);
    }
    ClientPtr ClientOf(const FactoryPtr& factory)
    {
        ClientPtr client;
        EXPECT_EQ(factory->CreateClient(client.Ref()), orx::sOk);
        return client;
    }
    std::string Traced() const { return services_.tracer.joined(); }

    orx_test::LoadedModule module_{test_paths::kNetloomModule};
    TransferServices services_;
};

}  // namespace http_test
