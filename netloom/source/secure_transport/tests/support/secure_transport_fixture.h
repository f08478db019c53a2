// The fixture of the secure transport's tests: the module opened by its file name, its secure
// logic factory made through its export, and sessions made from settings; nothing of the module
// may be alive after a test.
#pragma once

#include <gtest/gtest.h>

#include "netloom/secure_transport.h"
#include "orx/objptr.h"
#include "orx_test/loaded_module.h"
#include "test_certificates.h"
#include "test_paths.h"

namespace netloom_test {

class SecureTransportTest : public orx_test::ModuleTest {
protected:
    SecureTransportTest()
        : ModuleTest(test_paths::kNetloomModule, netloom::kSecureLogicFactoryClassId)
    {
    }

    void SetUp() override;
    void TearDown() override;

    orx::result_t CreateClient(const netloom::SecureClientSettings& settings,
                               orx::objptr_t<netloom::ISecureSession>& session,
                               std::uint32_t type_id = netloom::SecureClientSettings::kTypeId);
    orx::result_t CreateServerLogic(
        const netloom::SecureServerSettings& settings,
        orx::objptr_t<netloom::ISecureServerLogic>& logic,
        std::uint32_t type_id = netloom::SecureServerSettings::kTypeId);

    // A client trusting `authority` (the shared CA when null), with `mode` and `encryption`.
    orx::objptr_t<netloom::ISecureSession> Client(const Identity* authority = nullptr,
                                                  std::uint32_t mode = 0,
                                                  std::uint32_t encryption = 1);
    // A client trusting the shared CA, with the shared client's certificate, and its key unless
    // `without_key` (it is then made, and runs without a client certificate).
    orx::objptr_t<netloom::ISecureSession> ClientWithCertificate(bool without_key = false);
    // A session of a server logic with `identity` (the shared server when null).
    orx::objptr_t<netloom::ISecureSession> Server(const Identity* identity = nullptr,
                                                  std::uint32_t mode = 0,
                                                  std::uint32_t encryption = 1);

    const TestPki& pki = SharedPki();
    orx::objptr_t<netloom::ISecureLogicFactory> factory;

private:
    // Settings keep pointers into these for as long as the fixture lives.
    std::vector<std::unique_ptr<BlobList>> lists_;
};

}  // namespace netloom_test
