/*
 * Gives each test a fresh logic factory and ready-made sessions built from the test certificates.
 * Client, ClientWithCertificate and Server fill in the settings and pass them to CreateClient or
 * CreateServerLogic, which tests also call directly for settings of their own. The certificate
 * lists are kept in `lists_`, so they outlast the helper that made them. A failed creation is
 * recorded as a test failure with the traced lines, and the helper still returns, so callers check
 * the session before using it.
 */
#include "secure_transport_fixture.h"

namespace netloom_test {

void SecureTransportTest::SetUp()
{
    ModuleTest::SetUp();
    factory = Create<netloom::ISecureLogicFactory>();
    // A fatal failure in SetUp makes GoogleTest skip the test body, so tests can use `factory`
    // without checking it.
    ASSERT_TRUE(factory);
}

void SecureTransportTest::TearDown()
{
    // The reverse order of SetUp: the factory is released before the base class tears down.
    factory.reset();
    ModuleTest::TearDown();
}

orx::result_t SecureTransportTest::CreateClient(const netloom::SecureClientSettings& settings,
                                                orx::objptr_t<netloom::ISecureSession>& session,
                                                std::uint32_t type_id)
{
    // Pairs the settings' address with the type id that says what they are. It exists just for
    // this call.
    const netloom::SecureSettingsRef reference{&settings, type_id};
    return factory->CreateClientSession(&reference, session.Ref());
}

orx::result_t SecureTransportTest::CreateServerLogic(
    const netloom::SecureServerSettings& settings,
    orx::objptr_t<netloom::ISecureServerLogic>& logic, std::uint32_t type_id)
{
    const netloom::SecureSettingsRef reference{&settings, type_id};
    return factory->CreateServerLogic(&reference, logic.Ref());
}

orx::objptr_t<netloom::ISecureSession> SecureTransportTest::Client(const Identity* authority,
                                                                   std::uint32_t mode,
                                                                   std::uint32_t encryption)
{
    // Held by pointer, so the BlobList keeps its address when `lists_` grows. A null authority
    // means `pki.authority`.
    lists_.push_back(std::make_unique<BlobList>(
        std::vector<const std::vector<std::uint8_t>*>{
            &(authority ? authority : &pki.authority)->certificate}));
    netloom::SecureClientSettings settings;
    settings.caCertificates = lists_.back()->list();
    settings.mode = mode;
    settings.encryption = encryption;
    orx::objptr_t<netloom::ISecureSession> session;
    // EXPECT and not ASSERT, since GoogleTest's fatal assertions cannot be used in a function that
    // returns a value.
    EXPECT_EQ(CreateClient(settings, session), orx::sOk) << tracer.joined();
    return session;
}

orx::objptr_t<netloom::ISecureSession> SecureTransportTest::ClientWithCertificate(
    bool without_key)
{
    lists_.push_back(std::make_unique<BlobList>(
        std::vector<const std::vector<std::uint8_t>*>{&pki.authority.certificate}));
    netloom::SecureClientSettings settings;
    settings.caCertificates = lists_.back()->list();
    // This push_back may move the pointers in `lists_` but not the first BlobList, whose list
    // `settings` already uses.
    lists_.push_back(std::make_unique<BlobList>(
        std::vector<const std::vector<std::uint8_t>*>{&pki.client.certificate}));
    settings.certificateChain = lists_.back()->list();
    // Without the key the chain is still set, and creation is still expected to succeed; the
    // session then has no usable client certificate.
    if (!without_key)
        settings.privateKey = RangeOf(pki.client.key);
    orx::objptr_t<netloom::ISecureSession> session;
    EXPECT_EQ(CreateClient(settings, session), orx::sOk) << tracer.joined();
    return session;
}

orx::objptr_t<netloom::ISecureSession> SecureTransportTest::Server(const Identity* identity,
                                                                   std::uint32_t mode,
                                                                   std::uint32_t encryption)
{
    const Identity& own = identity ? *identity : pki.server;
    lists_.push_back(std::make_unique<BlobList>(
        std::vector<const std::vector<std::uint8_t>*>{&own.certificate}));
    netloom::SecureServerSettings settings;
    settings.certificateChain = lists_.back()->list();
    settings.privateKey = RangeOf(own.key);
    settings.mode = mode;
    settings.encryption = encryption;
    orx::objptr_t<netloom::ISecureServerLogic> logic;
    EXPECT_EQ(CreateServerLogic(settings, logic), orx::sOk) << tracer.joined();
    orx::objptr_t<netloom::ISecureSession> session;
    // The check above does not stop the function, so a null logic must be skipped here; the caller
    // then gets an empty session.
    if (logic) {
        EXPECT_EQ(logic->CreateSession(session.Ref()), orx::sOk) << tracer.joined();
    }
    // The local logic pointer ends here, so tests use the session without holding the logic that
    // made it.
    return session;
}

}  // namespace netloom_test
