// A TLS endpoint of a server in this process, its TLS from the network module's secure
// transport (opened by its file name, as a host opens it), against openssl s_client on
// 127.0.0.1. Where the endpoint's settings ask to verify its peers, a peer without a
// certificate, or with one that its authorities did not issue, is refused before its first
// request is read; a peer with a certificate that verifies is served, as every peer is where the
// settings do not ask.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "connection_doubles.h"
#include "iconnection_statistics.h"
#include "iexported_locator.h"
#include "iorpc_server.h"
#include "netloom/secure_transport.h"
#include "orx/query_interface_cast.h"
#include "orx/service_lookup.h"
#include "orx_test/capturing_sink.h"
#include "orx_test/file_contents.h"
#include "orx_test/gate.h"
#include "orx_test/loaded_module.h"
#include "orx_test/program.h"
#include "orx_test/temp_folder.h"
#include "peer/remoting_host.h"
#include "peer/test_objects.h"
#include "remoting_fixture.h"
#include "test_certificates.h"
#include "test_paths.h"

extern char** environ;

namespace {

using netloom_test::Identity;
using orx::objptr_t;

// The request for the exported locator, and the size of its reply: the result and a handle.
const std::string kLocatorRequest =
    remote_test::Encode(remote_test::Frame{1, 1, remote_test::CallMessage(1, 0, "")});
constexpr std::size_t kLocatorReplySize = 16 + 12;

// openssl s_client connected to 127.0.0.1:`port`, trusting `authority` for the server and
// presenting `identity` (none when null). Once its handshake is done it sends the locator
// request, then keeps the connection and writes what arrives until the server closes.
class TlsClientProgram {
public:
    TlsClientProgram(const std::string& folder, std::uint16_t port, const Identity& authority,
                     const Identity* identity, const std::vector<std::string>& options)
        : folder_(folder)
    {
        orx_test::WriteFileBytes(File("request"), kLocatorRequest);
        orx_test::WriteFileBytes(File("authority.pem"), authority.certificate_pem);
        orx_test::ProgramCommand command;
        command.file = test_paths::kOpensslProgram;
        command.argv = {"openssl", "s_client", "-connect", "127.0.0.1:" + std::to_string(port),
                        "-quiet", "-CAfile", File("authority.pem"), "-verify_return_error"};
        if (identity) {
            orx_test::WriteFileBytes(File("client.pem"), identity->certificate_pem);
            orx_test::WriteFileBytes(File("client.key"), identity->key_pem);
            command.argv.insert(command.argv.end(),
                                {"-cert", File("client.pem"), "-key", File("client.key")});
        }
        command.argv.insert(command.argv.end(), options.begin(), options.end());
        for (char** entry = environ; *entry; ++entry)
            command.environment.emplace_back(*entry);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, File("request").c_str(), O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, File("reply").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, File("diagnostics").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        pid_ = orx_test::SpawnProgram(command, &actions);
        posix_spawn_file_actions_destroy(&actions);
    }
    TlsClientProgram(const TlsClientProgram&) = delete;
    TlsClientProgram& operator=(const TlsClientProgram&) = delete;
    ~TlsClientProgram() { Stop(); }

    // True once the program ended by itself, within the generous wait.
    bool WaitForItsEnd()
    {
        const bool ended = orx_test::PollUntil([this] {
            return waitpid(pid_, nullptr, WNOHANG) == pid_;
        });
        if (ended)
            pid_ = -1;
        return ended;
    }

    // What came from the server, once `size` bytes came or the generous wait is over.
    std::string ReplyOf(std::size_t size) const
    {
        orx_test::PollUntil([&] { return orx_test::ReadFileBytes(File("reply")).size() >= size; });
        return orx_test::ReadFileBytes(File("reply"));
    }

    std::string Reply() const { return orx_test::ReadFileBytes(File("reply")); }
    std::string Diagnostics() const { return orx_test::ReadFileBytes(File("diagnostics")); }

    void Stop()
    {
        if (pid_ <= 0)
            return;
        kill(pid_, SIGTERM);
        orx_test::WaitForProgram(pid_);
        pid_ = -1;
    }

private:
    std::string File(const std::string& name) const { return folder_ + "/" + name; }

    const std::string folder_;
    pid_t pid_ = -1;
};

struct PeerCase {
    const char* name;
    bool verify;  // whether the endpoint's settings ask to verify peers
    enum { kNone, kTrusted, kStranger } certificate;
    std::vector<std::string> options;  // of s_client
    bool served;
};

class TlsEndpoint : public ::testing::TestWithParam<PeerCase> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(module.loaded()) << module.error();
        secure = orx_test::CreateFromModule<orx::ISecureLogicFactory>(
            module, netloom::kSecureLogicFactoryClassId, &services.locator);
        ASSERT_TRUE(secure);
        host = std::make_unique<remote_peer::RemotingHost>(secure.get());
        ASSERT_EQ(host->status(), orx::sOk);
        objptr_t<orx::ITracer> tracer;
        ASSERT_EQ(orx::LookUpService(host->locator(), tracer), orx::sOk);
        tracer->SetSink(&sink);
        tracer->SetLevel(orx::kTraceAny);
        factory = host->MakeServerFactory();
        ASSERT_TRUE(factory);
    }

    void TearDown() override
    {
        if (server)
            server->Stop();
        server.reset();
        callback.Clear();
        factory.reset();
        exported.reset();
        host.reset();
        secure.reset();
        EXPECT_EQ(remote_peer::LiveObjects(), 0);
        EXPECT_EQ(orx::ModuleObjectCount.load(), 0);
        EXPECT_EQ(module.CanUnload(), orx::sOk);
        services.ExpectAllReleased();
        EXPECT_EQ(sink.refs(), 0u);
    }

    // A TLS endpoint on 127.0.0.1 with the shared server's certificate that, when `verify`,
    // asks for a certificate of the shared authority from its peers.
    void StartServer(bool verify)
    {
        tls.certificateChain = chain.list();
        tls.privateKey = netloom_test::RangeOf(pki.server.key);
        tls.verifyClients = verify ? 1 : 0;
        tls.caCertificates = authorities.list();
        port = remote_peer::FreeLoopbackPort();
        const orx::TcpServerSettings settings = remote_test::TcpServerSettingsOf(
            {{"127.0.0.1", port}},
            orx::HeldSecureSettings{{&tls, netloom::SecureServerSettings::kTypeId}, nullptr});
        const orx::SettingsRef ref = remote_test::RefOf(settings);
        ASSERT_EQ(factory->CreateServer(&ref, server.Ref()), orx::sOk);
        callback.OnOpened([this](orx::IRemoteChannel* channel) {
            orx::query_interface_cast<orx::IExportedLocator>(channel)->SetExportedLocator(
                exported.get());
        });
        ASSERT_EQ(server->Start(&callback), orx::sOk);
    }

    std::uint64_t Counter(std::size_t which) const
    {
        auto statistics = orx::query_interface_cast<orx::IConnectionStatistics>(server.get());
        orx::ConnectionStatistics counters{};
        EXPECT_EQ(statistics->GetStatistics(&counters), orx::sOk);
        return counters.counters[which];
    }

    // The warnings of the server's connections whose handshake failed.
    std::size_t HandshakeFailures() const
    {
        std::size_t failures = 0;
        for (const auto& record : sink.records()) {
            if (record.message.rfind("ORX remoting, OnPollEvent: TLS handshake failed", 0) == 0)
                ++failures;
        }
        return failures;
    }

    const netloom_test::TestPki& pki = netloom_test::SharedPki();
    const netloom_test::BlobList chain{{&pki.server.certificate}};
    const netloom_test::BlobList authorities{{&pki.authority.certificate}};
    orx_test::TempFolder folder;
    orx_test::LoadedModule module{test_paths::kNetloomModule};
    orx_test::ModuleServices services;
    orx_test::CapturingSink sink;
    objptr_t<orx::ISecureLogicFactory> secure;
    std::unique_ptr<remote_peer::RemotingHost> host;
    objptr_t<orx::IORPCServerFactory> factory;
    objptr_t<orx::IServiceLocator> exported = remote_peer::MakeServiceLocator(nullptr, nullptr);
    netloom::SecureServerSettings tls;
    std::uint16_t port = 0;
    remote_test::TestServerCallback callback;
    objptr_t<orx::IORPCServer> server;
};

TEST_P(TlsEndpoint, APeerIsServedOnlyWhenItsCertificateVerifiesWhereTheSettingsAskForOne)
{
    const PeerCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(StartServer(c.verify));
    const Identity stranger =
        netloom_test::MakeIssued("stranger client", pki.stranger_authority);
    const Identity* identity = c.certificate == PeerCase::kTrusted    ? &pki.client
                               : c.certificate == PeerCase::kStranger ? &stranger
                                                                      : nullptr;
    TlsClientProgram peer(folder.path(), port, pki.authority, identity, c.options);
    ASSERT_TRUE(callback.WaitForOpened(1));
    if (c.served) {
        EXPECT_EQ(peer.ReplyOf(kLocatorReplySize).size(), kLocatorReplySize)
            << peer.Diagnostics();
        const auto frames = remote_test::Decode(peer.Reply());
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(frames[0].kind, 2u) << "a reply";
        EXPECT_EQ(frames[0].number, 1u);
        EXPECT_EQ(Counter(orx::ConnectionStatistics::kIncomingCallsStarted), 1u);
        peer.Stop();
    } else {
        // The server ends the connection: the peer's request was never answered, nor started.
        ASSERT_TRUE(peer.WaitForItsEnd()) << "the server did not end the connection";
        EXPECT_EQ(peer.Reply(), "");
    }
    ASSERT_TRUE(callback.WaitForClosed(1));
    EXPECT_EQ(Counter(orx::ConnectionStatistics::kIncomingCallsStarted), c.served ? 1u : 0u);
    EXPECT_EQ(HandshakeFailures(), c.served ? 0u : 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Peers, TlsEndpoint,
    ::testing::Values(
        PeerCase{"VerifiedWithoutCertificate", true, PeerCase::kNone, {}, false},
        PeerCase{"VerifiedWithoutCertificateTls12", true, PeerCase::kNone, {"-tls1_2"}, false},
        PeerCase{"VerifiedWithAStrangersCertificate", true, PeerCase::kStranger, {}, false},
        PeerCase{"VerifiedWithAStrangersCertificateTls12", true, PeerCase::kStranger,
                 {"-tls1_2"}, false},
        PeerCase{"VerifiedWithATrustedCertificate", true, PeerCase::kTrusted, {}, true},
        PeerCase{"UnverifiedWithoutCertificate", false, PeerCase::kNone, {}, true}),
    [](const ::testing::TestParamInfo<PeerCase>& info) { return std::string(info.param.name); });

}  // namespace
