// Client and server sessions of the module talking to each other, their bytes moved in memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "secure_transport_fixture.h"
#include "session_pump.h"

namespace {

using netloom::ISecureServerLogic;
using netloom::ISecureSession;
using netloom::SecureClientSettings;
using netloom::SecureServerSettings;
using netloom_test::BlobList;
using netloom_test::Feed;
using netloom_test::HandshakeBoth;
using netloom_test::RangeOf;
using netloom_test::ReadText;
using netloom_test::TakeOutput;
using netloom_test::Transfer;
using netloom_test::WriteText;
using orx::objptr_t;

// The search compares raw bytes, so zero bytes in a record do not end it. The tests use it both
// ways: text that must not show on the wire, and text that must.
bool Contains(const std::vector<std::uint8_t>& bytes, const std::string& text)
{
    return std::search(bytes.begin(), bytes.end(), text.begin(), text.end()) != bytes.end();
}

// Adds nothing to the shared fixture; TEST_F takes the suite name from the class, so the type
// gives these tests a name of their own. The factory, `pki` and `tracer` come from the base.
class SecureSessionTest : public netloom_test::SecureTransportTest {};

TEST_F(SecureSessionTest, AFreshClientNeedsInputAndHasItsClientHelloToSend)
{
    objptr_t<ISecureSession> client = Client();
    ASSERT_TRUE(client);
    // kSecureNeedsInput does not mean there is nothing to send: the call has already produced the
    // ClientHello, so a caller has to drain the output before it waits for the peer.
    EXPECT_EQ(client->Handshake(), netloom::kSecureNeedsInput);
    const std::vector<std::uint8_t> hello = TakeOutput(*client);
    // Five bytes of record header and four of handshake header come to 9, so a real ClientHello is
    // longer. The assertion also keeps the indexes below, up to 5, inside the vector.
    ASSERT_GT(hello.size(), 9u);
    // A handshake record holding a ClientHello.
    EXPECT_EQ(hello[0], 0x16);
    EXPECT_EQ(hello[1], 0x03);
    // Index 5 is the first byte after the record header, where the handshake message type stands;
    // 1 is ClientHello.
    EXPECT_EQ(hello[5], 0x01);
    // Nothing more until the server answers.
    EXPECT_EQ(client->Handshake(), netloom::kSecureNeedsInput);
    // The first TakeOutput emptied the output, so a ClientHello produced a second time would show
    // here.
    EXPECT_TRUE(TakeOutput(*client).empty());
}

TEST_F(SecureSessionTest, APairCompletesItsHandshakeAndCarriesDataBothWays)
{
    objptr_t<ISecureSession> client = Client();
    objptr_t<ISecureSession> server = Server();
    ASSERT_TRUE(client && server);
    const netloom_test::HandshakeResults done = HandshakeBoth(*client, *server);
    EXPECT_EQ(done.client, orx::sOk);
    EXPECT_EQ(done.server, orx::sOk);

    ASSERT_EQ(WriteText(*client, "ping from the client"), orx::sOk);
    // Transfer hands back the bytes it moved, which lets the test look at the wire as well as at
    // what the receiver decrypts.
    const std::vector<std::uint8_t> wire = Transfer(*client, *server);
    // Encrypted on the wire.
    EXPECT_FALSE(Contains(wire, "ping from the client"));
    EXPECT_EQ(ReadText(*server).text, "ping from the client");
    ASSERT_EQ(WriteText(*server, "pong"), orx::sOk);
    Transfer(*server, *client);
    EXPECT_EQ(ReadText(*client).text, "pong");

    // A read into a small range takes what fits and leaves the rest.
    ASSERT_EQ(WriteText(*server, "0123456789"), orx::sOk);
    Transfer(*server, *client);
    // Four of the ten characters fit. No Transfer follows, so the "456789" of the next read can
    // only come from what the client session already holds.
    EXPECT_EQ(ReadText(*client, 4).text, "0123");
    EXPECT_EQ(ReadText(*client).text, "456789");
}

TEST_F(SecureSessionTest, AServerWhoseCertificateDoesNotChainToTheCaListIsNotVerified)
{
    objptr_t<ISecureSession> client = Client();
    // The client trusts the default authority while the server shows a certificate from elsewhere,
    // so the chain is the one thing wrong with this pair.
    objptr_t<ISecureSession> server = Server(&pki.stranger_server);
    const netloom_test::HandshakeResults done = HandshakeBoth(*client, *server);
    // The handshake itself completed: the server is done, the client refuses what it saw.
    EXPECT_EQ(done.server, orx::sOk);
    EXPECT_EQ(done.client, netloom::kSecurePeerNotVerified);
    // The verdict lasts: calling Handshake again repeats the refusal and does not turn into
    // orx::sOk because the TLS exchange itself is over.
    EXPECT_EQ(client->Handshake(), netloom::kSecurePeerNotVerified);
}

TEST_F(SecureSessionTest, AChainWithAnIntermediateVerifiesAgainstTheRootAlone)
{
    // The server's own certificate comes first and its issuer after it, the order in which TLS
    // sends a chain. The client is given the root alone, so the link between the two has to come
    // from the server.
    BlobList chain({&pki.server_of_intermediate.certificate, &pki.intermediate.certificate});
    SecureServerSettings settings;
    settings.certificateChain = chain.list();
    settings.privateKey = RangeOf(pki.server_of_intermediate.key);
    objptr_t<ISecureServerLogic> logic;
    ASSERT_EQ(CreateServerLogic(settings, logic), orx::sOk) << tracer.joined();
    objptr_t<ISecureSession> server;
    // The logic holds the certificate and key and can make several sessions; this test takes two
    // from the same one, so both clients meet the same chain.
    ASSERT_EQ(logic->CreateSession(server.Ref()), orx::sOk);
    objptr_t<ISecureSession> client = Client();
    const netloom_test::HandshakeResults done = HandshakeBoth(*client, *server);
    EXPECT_EQ(done.client, orx::sOk);
    EXPECT_EQ(done.server, orx::sOk);

    // A verify depth of 0 allows no issuer above the server's certificate.
    BlobList authority({&pki.authority.certificate});
    SecureClientSettings shallow;
    shallow.caCertificates = authority.list();
    shallow.verifyDepth = 0;
    objptr_t<ISecureSession> strict;
    // Client() has no parameter for the verify depth, so the settings are filled here and go
    // through CreateClient directly.
    ASSERT_EQ(CreateClient(shallow, strict), orx::sOk);
    objptr_t<ISecureSession> second;
    // The first session has finished its handshake, so the strict client needs a fresh one.
    ASSERT_EQ(logic->CreateSession(second.Ref()), orx::sOk);
    // The same chain and authority passed above with the depth left at its default; the depth is
    // what makes the difference.
    EXPECT_EQ(HandshakeBoth(*strict, *second).client, netloom::kSecurePeerNotVerified);
}

TEST_F(SecureSessionTest, AServerThatVerifiesClientsTakesOnlyAClientWithACertificateAndKey)
{
    BlobList chain({&pki.server.certificate});
    BlobList authority({&pki.authority.certificate});
    SecureServerSettings settings;
    settings.certificateChain = chain.list();
    settings.privateKey = RangeOf(pki.server.key);
    // Asking for client certificates goes together with `caCertificates`, the authorities a
    // client's chain is checked against. The server's own chain is set separately and plays no
    // part in that check.
    settings.verifyClients = 1;
    settings.caCertificates = authority.list();
    objptr_t<ISecureServerLogic> logic;
    ASSERT_EQ(CreateServerLogic(settings, logic), orx::sOk) << tracer.joined();

    objptr_t<ISecureSession> client = ClientWithCertificate();
    ASSERT_TRUE(client);
    objptr_t<ISecureSession> server;
    ASSERT_EQ(logic->CreateSession(server.Ref()), orx::sOk);
    netloom_test::HandshakeResults done = HandshakeBoth(*client, *server);
    EXPECT_EQ(done.client, orx::sOk);
    EXPECT_EQ(done.server, orx::sOk);

    // A chain without its key is made, and runs without a client certificate: the server
    // refuses it, and the client hears so (with TLS 1.3 after its own side of the handshake).
    objptr_t<ISecureSession> anonymous = ClientWithCertificate(true);
    ASSERT_TRUE(anonymous);
    objptr_t<ISecureSession> refusing;
    ASSERT_EQ(logic->CreateSession(refusing.Ref()), orx::sOk);
    done = HandshakeBoth(*anonymous, *refusing);
    EXPECT_EQ(done.server, netloom::kSecureProtocolError);
    // Both outcomes are right. With TLS 1.2 the client still waits for the server's Finished, so
    // the refusal ends its handshake. With TLS 1.3 it may be finished before the server has looked
    // at its empty certificate message, and then the alert is met by the first read.
    if (done.client == orx::sOk)
        EXPECT_EQ(ReadText(*anonymous).result, netloom::kSecureProtocolError);
    else
        EXPECT_EQ(done.client, netloom::kSecureProtocolError);
}

TEST_F(SecureSessionTest, ReadWithoutDataNeedsInputAndAfterTheCloseAlertReportsTheClose)
{
    objptr_t<ISecureSession> client = Client();
    objptr_t<ISecureSession> server = Server();
    ASSERT_EQ(HandshakeBoth(*client, *server).client, orx::sOk);
    netloom_test::ReadResult read = ReadText(*server);
    // An open connection with no data is told apart from a closed one by the result alone:
    // kSecureNeedsInput here, kSecureClosedByPeer after the alert. The range is cleared in both
    // cases, so its content cannot be taken for data.
    EXPECT_EQ(read.result, netloom::kSecureNeedsInput);
    EXPECT_TRUE(read.range_cleared);

    // The client closes first: its alert goes out, and it waits for the server's.
    EXPECT_EQ(client->Shutdown(), netloom::kSecureNeedsInput);
    Transfer(*client, *server);
    // Transfer only delivers the alert's bytes; this read processes them, before the server starts
    // its own Shutdown.
    read = ReadText(*server);
    EXPECT_EQ(read.result, netloom::kSecureClosedByPeer);
    EXPECT_TRUE(read.range_cleared);
    // The server, with the client's alert already in, is done at once; so is the client once
    // the server's alert is in.
    EXPECT_EQ(server->Shutdown(), orx::sOk);
    Transfer(*server, *client);
    // Closing takes the same call twice on the side that starts: once to send its alert, and again
    // after the peer's alert has been fed in. Without the Transfer in between, the second call
    // would have no answer to find.
    EXPECT_EQ(client->Shutdown(), orx::sOk);
}

TEST_F(SecureSessionTest, ModeOneWithoutEncryptionOnBothEndsSendsTheDataInTheClear)
{
    const std::uint32_t mode = netloom::kSecureModeAuthenticatedOnly;
    // Both ends get the same mode and the same encryption value, and the client trusts the
    // authority behind the RSA server certificate. All of these have to match for the handshake to
    // succeed.
    objptr_t<ISecureSession> client =
        Client(&pki.rsa_authority, mode, netloom::kSecureEncryptionNone);
    objptr_t<ISecureSession> server = Server(&pki.rsa_server, mode, netloom::kSecureEncryptionNone);
    ASSERT_TRUE(client && server);
    const netloom_test::HandshakeResults done = HandshakeBoth(*client, *server);
    ASSERT_EQ(done.client, orx::sOk);
    ASSERT_EQ(done.server, orx::sOk);
    ASSERT_EQ(WriteText(*client, "readable by anyone"), orx::sOk);
    const std::vector<std::uint8_t> wire = Transfer(*client, *server);
    EXPECT_TRUE(Contains(wire, "readable by anyone"));
    // An application-data record of TLS 1.2.
    ASSERT_GE(wire.size(), 5u);
    EXPECT_EQ(wire[0], 0x17);
    EXPECT_EQ(wire[1], 0x03);
    EXPECT_EQ(wire[2], 0x03);
    EXPECT_EQ(ReadText(*server).text, "readable by anyone");

    // With encryption 1 the default list applies.
    objptr_t<ISecureSession> encrypting = Client(nullptr, mode, 1);
    objptr_t<ISecureSession> default_server = Server(nullptr, mode, 1);
    ASSERT_TRUE(encrypting && default_server);
    ASSERT_EQ(HandshakeBoth(*encrypting, *default_server).client, orx::sOk);
    ASSERT_EQ(WriteText(*encrypting, "readable by anyone"), orx::sOk);
    EXPECT_FALSE(Contains(Transfer(*encrypting, *default_server), "readable by anyone"));
}

TEST_F(SecureSessionTest, NoSuiteWithoutEncryptionUnlessBothEndsAskForIt)
{
    const std::uint32_t mode = netloom::kSecureModeAuthenticatedOnly;
    // The client asks, the server does not.
    objptr_t<ISecureSession> client =
        Client(&pki.rsa_authority, mode, netloom::kSecureEncryptionNone);
    objptr_t<ISecureSession> server = Server();
    ASSERT_TRUE(client && server);
    netloom_test::HandshakeResults done = HandshakeBoth(*client, *server);
    // The result is kSecureProtocolError on both ends and not kSecurePeerNotVerified: with no
    // cipher suite in common the handshake stops before a certificate is judged.
    EXPECT_EQ(done.server, netloom::kSecureProtocolError);
    EXPECT_EQ(done.client, netloom::kSecureProtocolError);

    // The server asks, the client does not.
    objptr_t<ISecureSession> plain_client = Client(&pki.rsa_authority);
    objptr_t<ISecureSession> null_server =
        Server(&pki.rsa_server, mode, netloom::kSecureEncryptionNone);
    ASSERT_TRUE(plain_client && null_server);
    done = HandshakeBoth(*plain_client, *null_server);
    EXPECT_EQ(done.server, netloom::kSecureProtocolError);
    EXPECT_EQ(done.client, netloom::kSecureProtocolError);
}

TEST_F(SecureSessionTest, NetworkInputAndOutputOfEmptyOrDamagedRanges)
{
    objptr_t<ISecureSession> client = Client();
    const orx::ConstByteRange empty{nullptr, nullptr};
    // A range of two null pointers is a valid empty input, while a null pointer to the range
    // itself is an invalid argument. Neither writes a trace line, which the check on `tracer`
    // below confirms.
    EXPECT_EQ(client->ProcessNetworkInput(&empty), orx::sOk);
    EXPECT_EQ(client->ProcessNetworkInput(nullptr), orx::eInvalidArg);
    EXPECT_EQ(client->GetNetworkOutput(nullptr), orx::eInvalidArg);
    EXPECT_TRUE(tracer.lines().empty());

    // A range that ends before it begins is not stored, and said so.
    const std::uint8_t bytes[2] = {0x16, 0x03};
    const orx::ConstByteRange backwards{bytes + 1, bytes};
    EXPECT_EQ(client->ProcessNetworkInput(&backwards), netloom::kSecureInputNotStored);
    const auto lines = tracer.lines();
    // The trace was empty just before, so this one line belongs to the backwards range. Its whole
    // text is compared, so a change to the traced expression needs a change here too.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, orx::kTraceError);
    EXPECT_EQ(lines[0].text,
              "secure_transport:27(sslRes = BIO_write(networkInput, networkIn.begin, "
              "networkIn.size())),(static_cast<size_t>(sslRes) == networkIn.size()) failed: "
              "result = 0");

    // An empty output range takes nothing; the ClientHello waits for a range with room.
    EXPECT_EQ(client->Handshake(), netloom::kSecureNeedsInput);
    std::uint8_t room[8];
    orx::ByteRange none{room, room};
    // `end` works in both directions: going in it marks the limit of the room, coming back it
    // marks the end of what was written. With begin equal to end it stays where it was.
    EXPECT_EQ(client->GetNetworkOutput(&none), orx::sOk);
    EXPECT_EQ(none.end, room);
    orx::ByteRange some{room, room + sizeof room};
    EXPECT_EQ(client->GetNetworkOutput(&some), orx::sOk);
    // The ClientHello is longer than the 8 bytes of room, so the range comes back full. The first
    // byte being 0x16 shows that the empty call before took nothing away.
    EXPECT_EQ(some.end, room + sizeof room);
    EXPECT_EQ(room[0], 0x16);
    // A range that ends before it begins is refused, not read as a room without bounds.
    orx::ByteRange inverted{room + 1, room};
    EXPECT_EQ(client->GetNetworkOutput(&inverted), orx::eInvalidArg);
    EXPECT_EQ(client->Read(&inverted), orx::eInvalidArg);
    // A refused range is left as it was, so a caller must go by the result and not compute a
    // length from it.
    EXPECT_EQ(inverted.end, room);
    // An empty write sends nothing and succeeds.
    const orx::ConstByteRange nothing{bytes, bytes};
    // The handshake is still unfinished here, yet the empty write gives orx::sOk and does not ask
    // for input.
    EXPECT_EQ(client->Write(&nothing), orx::sOk);
}

// A refused certificate leaves the TLS library's error records on the thread; the results of a
// session that goes on there are its own.
TEST_F(SecureSessionTest, AnEarlierFailureOnTheThreadDoesNotDecideTheNextResults)
{
    objptr_t<ISecureSession> client = Client();
    objptr_t<ISecureSession> server = Server();
    const netloom_test::HandshakeResults done = HandshakeBoth(*client, *server);
    ASSERT_EQ(done.client, orx::sOk);
    ASSERT_EQ(done.server, orx::sOk);

    // These 64 equal bytes do not form a certificate, so creating a client from them fails inside
    // the TLS library, on the thread the healthy pair is using.
    const std::vector<std::uint8_t> garbage(64, 0x30);
    BlobList refused({&garbage});
    SecureClientSettings settings;
    settings.caCertificates = refused.list();
    objptr_t<ISecureSession> none;
    ASSERT_EQ(CreateClient(settings, none), orx::eUnknownException);

    EXPECT_EQ(ReadText(*server).result, netloom::kSecureNeedsInput);
    // The refusal is repeated before the write and again before the shutdown, because a call in
    // between may already have cleared the earlier error records. Read, write and shutdown each
    // get to run right after a failure.
    ASSERT_EQ(CreateClient(settings, none), orx::eUnknownException);
    ASSERT_EQ(WriteText(*client, "still fine"), orx::sOk);
    Transfer(*client, *server);
    EXPECT_EQ(ReadText(*server).text, "still fine");
    ASSERT_EQ(CreateClient(settings, none), orx::eUnknownException);
    // This is the normal first answer of a Shutdown, waiting for the peer's alert, and not an
    // error taken over from the refused certificate.
    EXPECT_EQ(client->Shutdown(), netloom::kSecureNeedsInput);
}

TEST_F(SecureSessionTest, BytesThatAreNotTlsFailTheHandshake)
{
    objptr_t<ISecureSession> server = Server();
    // Feed only stores the bytes, so it succeeds whatever they are; they are first parsed by
    // Handshake, and there the failure appears.
    EXPECT_EQ(Feed(*server, std::vector<std::uint8_t>(64, 'x')), orx::sOk);
    EXPECT_EQ(server->Handshake(), netloom::kSecureProtocolError);
}

TEST_F(SecureSessionTest, SessionsOnDifferentThreadsRunAtTheSameTime)
{
    constexpr int kPairs = 4;
    std::vector<objptr_t<ISecureSession>> clients;
    std::vector<objptr_t<ISecureSession>> servers;
    for (int i = 0; i < kPairs; ++i) {
        // The sessions are made before a thread starts because Client() and Server() append to the
        // fixture's `lists_` without a lock.
        clients.push_back(Client());
        servers.push_back(Server());
    }
    // Sized in advance, so each thread assigns its own element and the vector never moves while
    // they run.
    std::vector<std::string> echoed(kPairs);
    std::vector<std::thread> threads;
    for (int i = 0; i < kPairs; ++i) {
        // `i` is captured by value because the loop goes on changing it; the vectors are captured
        // by reference and stay alive until the joins below.
        threads.emplace_back([&, i] {
            // A failed handshake leaves the string empty, so the comparison after the joins
            // reports it on the main thread.
            if (HandshakeBoth(*clients[i], *servers[i]).client != orx::sOk)
                return;
            WriteText(*clients[i], "pair " + std::to_string(i));
            Transfer(*clients[i], *servers[i]);
            echoed[i] = ReadText(*servers[i]).text;
        });
    }
    // The joins must come before the strings are read; they make the threads' writes visible here.
    for (std::thread& thread : threads)
        thread.join();
    for (int i = 0; i < kPairs; ++i)
        EXPECT_EQ(echoed[i], "pair " + std::to_string(i));
}

}  // namespace
