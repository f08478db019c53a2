// The module's client sessions against openssl s_server on loopback: a TLS peer that is not the
// module's own, with the protocol versions and suites the test chooses for it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "openssl_server.h"
#include "secure_transport_fixture.h"

namespace {

using netloom::ISecureSession;
using netloom_test::ExchangeOver;
using netloom_test::HandshakeOver;
using netloom_test::LoopbackConnection;
using netloom_test::OpensslServer;
using orx::objptr_t;

// The tests declare the server, then the connection, then the client, so the teardown runs in
// reverse and the peer outlives the session that talks to it.
class OpensslServerPeer : public netloom_test::SecureTransportTest {};

TEST_F(OpensslServerPeer, AClientVerifiesTheServerAndExchangesData)
{
    // No options are passed, so both sides are free to settle on the newest version they share,
    // which the last check expects to be TLS 1.3.
    OpensslServer server(pki.server, {});
    LoopbackConnection connection(server.port());
    objptr_t<ISecureSession> client = Client();
    ASSERT_TRUE(client);
    ASSERT_EQ(HandshakeOver(*client, connection), orx::sOk) << server.Output();
    // The server echoes each line reversed.
    EXPECT_EQ(ExchangeOver(*client, connection, "hello tls\n", 10), "slt olleh\n")
        << server.Output();
    EXPECT_NE(server.Output().find("Protocol version: TLSv1.3"), std::string::npos)
        << server.Output();
}

TEST_F(OpensslServerPeer, AServerThatAsksForAClientCertificateGetsTheClientsChain)
{
    // The authority passed here makes the server ask for a client certificate and verify it
    // against that CA.
    OpensslServer server(pki.server, {}, &pki.authority);
    LoopbackConnection connection(server.port());
    objptr_t<ISecureSession> client = ClientWithCertificate();
    ASSERT_TRUE(client);
    ASSERT_EQ(HandshakeOver(*client, connection), orx::sOk) << server.Output();
    EXPECT_EQ(ExchangeOver(*client, connection, "abc\n", 4), "cba\n") << server.Output();
    // Depth 0 is the leaf of the verified chain, so this line shows that the client's own
    // certificate reached the server and not just an issuer.
    EXPECT_NE(server.Output().find("depth=0 CN = client.test"), std::string::npos)
        << server.Output();
}

TEST_F(OpensslServerPeer, AServerThatOffersNothingNewerThanTls11IsRefused)
{
    // Recent OpenSSL versions allow TLS 1.1 only at security level 0. Without that setting the
    // server itself could not offer it, and the refusal would say nothing about the client.
    OpensslServer server(pki.server, {"-tls1_1", "-cipher", "DEFAULT:@SECLEVEL=0"});
    LoopbackConnection connection(server.port());
    objptr_t<ISecureSession> client = Client();
    EXPECT_EQ(HandshakeOver(*client, connection), netloom::kSecureProtocolError)
        << server.Output();
}

TEST_F(OpensslServerPeer, AServerWithOnlyAnonymousSuitesIsRefused)
{
    // The -cipher option does not govern TLS 1.3 suites, so that version is switched off to leave
    // the anonymous suites as the server's whole offer.
    OpensslServer server(pki.server, {"-no_tls1_3", "-nocert", "-cipher", "aNULL:@SECLEVEL=0"});
    LoopbackConnection connection(server.port());
    objptr_t<ISecureSession> client = Client();
    EXPECT_EQ(HandshakeOver(*client, connection), netloom::kSecureProtocolError)
        << server.Output();
}

TEST_F(OpensslServerPeer, ModeOneWithoutEncryptionNegotiatesNullShaAndNothingElseOffersIt)
{
    const std::vector<std::string> null_only = {"-no_tls1_3", "-cipher", "NULL-SHA:@SECLEVEL=0"};
    {
        // NULL-SHA exchanges its key with RSA, so this test needs the RSA certificate and its
        // authority. The inner block ends this server before the second one starts.
        OpensslServer server(pki.rsa_server, null_only);
        LoopbackConnection connection(server.port());
        objptr_t<ISecureSession> client = Client(&pki.rsa_authority,
                                                 netloom::kSecureModeAuthenticatedOnly,
                                                 netloom::kSecureEncryptionNone);
        ASSERT_EQ(HandshakeOver(*client, connection), orx::sOk) << server.Output();
        EXPECT_EQ(ExchangeOver(*client, connection, "clear\n", 6), "raelc\n");
        const std::string output = server.Output();
        EXPECT_NE(output.find("Ciphersuite: NULL-SHA"), std::string::npos) << output;
        EXPECT_NE(output.find("Protocol version: TLSv1.2"), std::string::npos) << output;
    }
    // A client that does not ask for it does not offer it.
    OpensslServer server(pki.rsa_server, null_only);
    LoopbackConnection connection(server.port());
    objptr_t<ISecureSession> client = Client(&pki.rsa_authority);
    EXPECT_EQ(HandshakeOver(*client, connection), netloom::kSecureProtocolError)
        << server.Output();
    // The protocol error alone could have another cause; the server's output confirms that the
    // suite was not negotiated.
    EXPECT_EQ(server.Output().find("Ciphersuite: NULL-SHA"), std::string::npos);
}

TEST_F(OpensslServerPeer, AServerThatTheCaListDoesNotVouchForIsNotVerified)
{
    // The certificate is valid TLS but comes from another authority. The handshake itself
    // completes and the session rejects the peer afterwards, hence kSecurePeerNotVerified and not
    // a protocol error.
    OpensslServer server(pki.stranger_server, {});
    LoopbackConnection connection(server.port());
    objptr_t<ISecureSession> client = Client();
    EXPECT_EQ(HandshakeOver(*client, connection), netloom::kSecurePeerNotVerified)
        << server.Output();
}

}  // namespace
