// Server certificate checks of HTTPS requests against a TLS server of the tests' own and
// openssl s_server: CA files, CA blobs, the default store (a bundle or folder of the tests'
// own), and a certificate handler that judges the chain; and connections that libcurl keeps,
// which a request may use only where it trusts as the request that made them.
#include <gtest/gtest.h>
#include <openssl/x509.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <mutex>
#include <optional>

#include "http_request.h"
#include "loopback_http_server.h"
#include "netloom/http_result_codes.h"
#include "openssl_server.h"
#include "orx_test/temp_folder.h"
#include "test_certificates.h"
#include "transfer_fixture.h"

namespace {

using http_test::LoopbackHttpServer;
using http_test::ReceivedRequest;
using http_test::RequestPtr;
using http_test::Respond;
using http_test::RespondKeepingOpen;
using netloom::HttpRequest;
using netloom::HttpRequestSetup;
using netloom::ServerCertificateEntry;
using netloom_test::OpensslServer;

// One call of the handler: the chain as DER blobs with their error kinds, and the verdict it
// came with.
struct Judgement {
    std::vector<std::vector<std::uint8_t>> der;
    std::vector<std::vector<std::uint8_t>> kinds;
    std::uint8_t verdict_in;
    netloom::IHttpClient* client;
    std::string url;
};

class RecordingHandler final
    : public orx_test::StackObject<netloom::ICertificateHandler, 0> {
public:
    orx::result_t Validate(netloom::IHttpClient* client, const netloom::HttpRequestInfo* request,
                           const ServerCertificateEntry* first, const ServerCertificateEntry* last,
                           std::uint8_t* verdict) override
    {
        Judgement judgement{{}, {}, *verdict, client,
                            std::string(request->Url.begin(), request->Url.end())};
        for (const ServerCertificateEntry* entry = first; entry != last; ++entry) {
            judgement.der.emplace_back(entry->Der.begin(), entry->Der.end());
            judgement.kinds.emplace_back(entry->ErrorKinds.begin(), entry->ErrorKinds.end());
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            judgements_.push_back(judgement);
        }
        if (answer >= 0)
            *verdict = static_cast<std::uint8_t>(answer);
        return orx::sOk;
    }
    std::vector<Judgement> judgements() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return judgements_;
    }
    // The verdict the handler writes; -1 leaves the one it was given.
    int answer = -1;

private:
    mutable std::mutex mutex_;
    std::vector<Judgement> judgements_;
};

// The test PKI of the secure transport's tests: a CA, and a server certificate for 127.0.0.1
// that it issued, or one that signed itself.
struct Pki {
    Pki()
        : authority(netloom_test::MakeAuthority("HTTP Test CA")),
          server(netloom_test::MakeIssued("127.0.0.1", authority)),
          self_signed(netloom_test::MakeAuthority("127.0.0.1")),
          stranger(netloom_test::MakeAuthority("Stranger CA"))
    {
    }
    netloom_test::Identity authority;
    netloom_test::Identity server;
    netloom_test::Identity self_signed;
    // Signs none of the servers.
    netloom_test::Identity stranger;
};

const Pki& SharedTestPki()
{
    static const Pki pki;
    return pki;
}

class CertificateChecksTest : public http_test::RequestTest {
protected:
    // The default store is a bundle of the tests' own, never the machine's.
    CertificateChecksTest() { TrustByDefault(SharedTestPki().stranger); }
    // The requests let go of the handlers before they go (the last may still be on its way).
    ~CertificateChecksTest() override
    {
        EXPECT_TRUE(orx_test::PollUntil(
            [&] { return handler_.refs() == 0 && other_handler_.refs() == 0; }));
        netloom::ConfigureDefaultCaStore(std::nullopt);
    }

    // Answers every request; keeps the connection for the next one when `keep_open`.
    std::unique_ptr<LoopbackHttpServer> ServerWith(const netloom_test::Identity& identity,
                                                   bool keep_open = false)
    {
        identity_ = {identity.certificate_pem, identity.key_pem};
        return std::make_unique<LoopbackHttpServer>(
            [keep_open](const ReceivedRequest& request) {
                if (request.target == "/again")
                    return Respond(302, "Found", {"Location: /end"});
                return keep_open ? RespondKeepingOpen(200, "OK", {}, "secret page")
                                 : Respond(200, "OK", {}, "secret page");
            },
            &identity_);
    }
    std::string CaFile(const std::string& pem, const std::string& name = "ca.pem")
    {
        const std::string path = folder_.path() + "/" + name;
        std::ofstream(path) << pem;
        return path;
    }
    // A file of its own each time: libcurl keeps the store it made from a file by its path.
    void TrustByDefault(const netloom_test::Identity& authority)
    {
        const std::string name = "default-" + std::to_string(++default_stores_) + ".pem";
        netloom::ConfigureDefaultCaStore(
            netloom::CaStoreLocation{CaFile(authority.certificate_pem, name), ""});
    }
    // A folder of its own each time, as OpenSSL looks certificates up in it (by the subject's
    // hash).
    void TrustFolderByDefault(const netloom_test::Identity& authority)
    {
        const unsigned char* next = authority.certificate.data();
        X509* certificate =
            d2i_X509(nullptr, &next, static_cast<long>(authority.certificate.size()));
        ASSERT_NE(certificate, nullptr);
        char hash[16];
        std::snprintf(hash, sizeof hash, "%08lx.0", X509_subject_name_hash(certificate));
        X509_free(certificate);
        const std::string folder = folder_.path() + "/folder-" + std::to_string(++default_stores_);
        ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
        std::ofstream(folder + "/" + hash) << authority.certificate_pem;
        netloom::ConfigureDefaultCaStore(netloom::CaStoreLocation{"", folder});
    }
    // What libcurl said it loaded for the request: "CAfile: <path>", "CApath: <path>".
    bool Loaded(const RequestPtr& request, const std::string& what) const
    {
        const std::string id =
            orx::AddressText(static_cast<orx::IAsyncOperation*>(request.get())).c_str();
        return Traced().find("httpcli\tReq " + id + " CURL:  " + what) != std::string::npos;
    }
    RecordingHandler handler_;
    RecordingHandler other_handler_;
    int default_stores_ = 0;
    http_test::ServerIdentity identity_;
    orx_test::TempFolder folder_;
};

TEST(CertificateErrorKinds, FollowOpenSslsVerifyErrors)
{
    const std::pair<int, int> kinds[] = {{9, 1},  {10, 2}, {13, 2}, {14, 2}, {4, 3},
                                         {6, 3},  {7, 3},  {18, 4}, {19, 4}, {24, 4},
                                         {27, 4}, {20, 1}, {21, 1}, {28, 1}, {50, 1}};
    for (const auto& [error, kind] : kinds)
        EXPECT_EQ(static_cast<int>(netloom::CertificateErrorKindOf(error)), kind) << error;
}

TEST_F(CertificateChecksTest, WithoutCaMaterialTheDefaultStoreDecides)
{
    auto server = ServerWith(SharedTestPki().server);
    RequestPtr refused = Run(SetupFor(server->Url("/")));
    EXPECT_EQ(refused->result(), netloom::eHttpServerCertificateNotTrusted);
    TrustByDefault(SharedTestPki().authority);
    RequestPtr accepted = Run(SetupFor(server->Url("/")));
    EXPECT_EQ(accepted->result(), orx::sOk);
    EXPECT_EQ(accepted->response().StatusCode, 200);
}

// The default store here trusts the server; a request that brings authorities of its own (a
// stranger's) trusts those alone, and libcurl loads no bundle or folder beside them.
TEST_F(CertificateChecksTest, OwnAuthoritiesAreTrustedAloneWhereTheDefaultStoreWouldTrust)
{
    TrustByDefault(SharedTestPki().authority);
    auto server = ServerWith(SharedTestPki().server);
    {
        HttpRequestSetup setup = SetupFor(server->Url("/blobs"));
        setup.caBlobs = {SharedTestPki().stranger.certificate};
        RequestPtr request = Run(setup);
        EXPECT_EQ(request->result(), netloom::eHttpServerCertificateNotTrusted);
        EXPECT_FALSE(Loaded(request, "CAfile: /")) << Traced();
        EXPECT_FALSE(Loaded(request, "CApath: /")) << Traced();
    }
    {
        HttpRequestSetup setup = SetupFor(server->Url("/file"));
        const std::string file = CaFile(SharedTestPki().stranger.certificate_pem);
        setup.params.SslCerificatesFile = http_test::Wide(file);
        RequestPtr request = Run(setup);
        EXPECT_EQ(request->result(), netloom::eHttpServerCertificateNotTrusted);
        EXPECT_TRUE(Loaded(request, "CAfile: " + file)) << Traced();
        EXPECT_FALSE(Loaded(request, "CApath: /")) << Traced();
    }
    EXPECT_TRUE(server->requests().empty());
}

// Three requests of one back end, on a server that keeps its connections and on one that
// closes them (where only a resumed TLS session could skip the checks): a request that trusts
// the server through CA blobs, one without any (refused), and one with the same blobs, which
// may have the first one's connection.
TEST_F(CertificateChecksTest, WhatBlobsTrustedServesOnlyRequestsWithTheSameBlobs)
{
    for (const bool keep_open : {true, false}) {
        SCOPED_TRACE(keep_open ? "kept connections" : "closed connections");
        auto server = ServerWith(SharedTestPki().server, keep_open);
        HttpRequestSetup pinned = SetupFor(server->Url("/pinned"));
        pinned.caBlobs = {SharedTestPki().authority.certificate};
        EXPECT_EQ(Run(pinned)->result(), orx::sOk);
        EXPECT_EQ(Run(SetupFor(server->Url("/plain")))->result(),
                  netloom::eHttpServerCertificateNotTrusted);
        EXPECT_EQ(Run(pinned)->result(), orx::sOk);
        EXPECT_EQ(server->requests().size(), 2u);
        if (keep_open) {
            EXPECT_EQ(server->connections(), 2);
        }
    }
}

// A handler's verdict holds for its own request alone: the next request with a handler that
// rejects, and one without a handler, each make a handshake of their own.
TEST_F(CertificateChecksTest, EveryRequestWithAHandlerIsJudgedOnAHandshakeOfItsOwn)
{
    for (const bool keep_open : {true, false}) {
        SCOPED_TRACE(keep_open ? "kept connections" : "closed connections");
        auto server = ServerWith(SharedTestPki().self_signed, keep_open);
        handler_.answer = 1;
        other_handler_.answer = 0;
        const std::size_t judged_before = other_handler_.judgements().size();
        HttpRequestSetup accepting = SetupFor(server->Url("/accepted"));
        accepting.certificateHandler = &handler_;
        EXPECT_EQ(Run(accepting)->result(), orx::sOk);
        HttpRequestSetup rejecting = SetupFor(server->Url("/rejected"));
        rejecting.certificateHandler = &other_handler_;
        EXPECT_TRUE(orx::Failed(Run(rejecting)->result()));
        EXPECT_EQ(other_handler_.judgements().size(), judged_before + 1);
        EXPECT_EQ(Run(SetupFor(server->Url("/plain")))->result(),
                  netloom::eHttpServerCertificateNotTrusted);
        EXPECT_EQ(server->requests().size(), 1u);
    }
}

std::string UrlOf(const OpensslServer& server, const std::string& path)
{
    return "https://127.0.0.1:" + std::to_string(server.port()) + path;
}

// openssl s_server as the peer, with the default store trusting it as a bundle and as a
// folder: authorities of the request's own that do not sign it, as blobs or as a file, leave it
// untrusted, and the right blob makes it trusted.
TEST_F(CertificateChecksTest, OpensslsServerIsTrustedOnlyThroughThePinnedAuthority)
{
    for (const bool as_folder : {false, true}) {
        SCOPED_TRACE(as_folder ? "default folder" : "default bundle");
        if (as_folder)
            TrustFolderByDefault(SharedTestPki().authority);
        else
            TrustByDefault(SharedTestPki().authority);
        const OpensslServer server(SharedTestPki().server, OpensslServer::Serving::kStatusPage,
                                   4);
        RequestPtr plain = Run(SetupFor(UrlOf(server, "/plain")));
        EXPECT_EQ(plain->result(), orx::sOk) << server.Output();
        EXPECT_EQ(plain->response().StatusCode, 200);
        HttpRequestSetup blobs = SetupFor(UrlOf(server, "/blobs"));
        blobs.caBlobs = {SharedTestPki().stranger.certificate};
        EXPECT_EQ(Run(blobs)->result(), netloom::eHttpServerCertificateNotTrusted);
        HttpRequestSetup file = SetupFor(UrlOf(server, "/file"));
        file.params.SslCerificatesFile =
            http_test::Wide(CaFile(SharedTestPki().stranger.certificate_pem));
        EXPECT_EQ(Run(file)->result(), netloom::eHttpServerCertificateNotTrusted);
        blobs.caBlobs = {SharedTestPki().authority.certificate};
        RequestPtr trusted = Run(blobs);
        EXPECT_EQ(trusted->result(), orx::sOk) << server.Output();
        EXPECT_EQ(trusted->response().StatusCode, 200);
    }
}

TEST_F(CertificateChecksTest, ACaFileMakesTheServerTrusted)
{
    auto server = ServerWith(SharedTestPki().server);
    HttpRequestSetup setup = SetupFor(server->Url("/file"));
    setup.params.SslCerificatesFile = http_test::Wide(CaFile(SharedTestPki().authority.certificate_pem));
    RequestPtr request = Run(setup);
    EXPECT_EQ(request->result(), orx::sOk);
    EXPECT_EQ(request->response().StatusCode, 200);
}

TEST_F(CertificateChecksTest, CaBlobsAreImportedAndBadOnesSkipped)
{
    auto server = ServerWith(SharedTestPki().server);
    HttpRequestSetup setup = SetupFor(server->Url("/blobs"));
    std::vector<std::uint8_t> trailing = SharedTestPki().authority.certificate;
    trailing.insert(trailing.end(), {1, 2, 3});
    setup.caBlobs = {trailing, {0x30, 0x03, 0x01}, SharedTestPki().authority.certificate};
    RequestPtr request = Run(setup);
    EXPECT_EQ(request->result(), orx::sOk);
    const std::string id = orx::AddressText(static_cast<orx::IAsyncOperation*>(request.get())).c_str();
    EXPECT_NE(Traced().find("httpcli\t Req " + id +
                            " #0: cert parse failure: extra trailing bytes are present, count = 3\n"),
              std::string::npos)
        << Traced();
    EXPECT_NE(Traced().find("httpcli\t Req " + id + " #1: cert parse failure: "),
              std::string::npos);
    EXPECT_EQ(Traced().find(" #2: "), std::string::npos);
}

TEST_F(CertificateChecksTest, ABlobWithTrailingBytesAloneTrustsNothing)
{
    auto server = ServerWith(SharedTestPki().server);
    HttpRequestSetup setup = SetupFor(server->Url("/"));
    std::vector<std::uint8_t> trailing = SharedTestPki().authority.certificate;
    trailing.insert(trailing.end(), {1, 2, 3});
    setup.caBlobs = {trailing};
    RequestPtr request = Run(setup);
    EXPECT_EQ(request->result(), netloom::eHttpServerCertificateNotTrusted);
}

TEST_F(CertificateChecksTest, WithACaFileTheBlobsAreNotUsed)
{
    auto server = ServerWith(SharedTestPki().server);
    HttpRequestSetup setup = SetupFor(server->Url("/"));
    // A file of another authority: the right blob does not help.
    const netloom_test::Identity stranger = netloom_test::MakeAuthority("Stranger CA");
    setup.params.SslCerificatesFile = http_test::Wide(CaFile(stranger.certificate_pem));
    setup.caBlobs = {SharedTestPki().authority.certificate};
    RequestPtr request = Run(setup);
    EXPECT_EQ(request->result(), netloom::eHttpServerCertificateNotTrusted);
}

TEST_F(CertificateChecksTest, TheHandlerJudgesASelfSignedServerWithVerdictZero)
{
    auto server = ServerWith(SharedTestPki().self_signed);
    HttpRequestSetup setup = SetupFor(server->Url("/self"));
    setup.certificateHandler = &handler_;
    handler_.answer = 1;
    RequestPtr request = Run(setup);
    EXPECT_EQ(request->result(), orx::sOk);
    EXPECT_EQ(request->response().StatusCode, 200);
    const auto judgements = handler_.judgements();
    ASSERT_EQ(judgements.size(), 1u);
    EXPECT_EQ(judgements[0].verdict_in, 0);
    EXPECT_EQ(judgements[0].client, owner_.Client());
    EXPECT_EQ(judgements[0].url, server->Url("/self"));
    ASSERT_EQ(judgements[0].der.size(), 1u);
    EXPECT_EQ(judgements[0].der[0], SharedTestPki().self_signed.certificate);
    // Trust first; the test's self-signed certificate, a CA's, also fails its purpose.
    ASSERT_FALSE(judgements[0].kinds[0].empty());
    EXPECT_EQ(judgements[0].kinds[0][0], 4);
    EXPECT_NE(Traced().find(": validation result: 0, 1\n"), std::string::npos);
    EXPECT_NE(Traced().find(", cert-hndl set, "), std::string::npos);
}

TEST_F(CertificateChecksTest, AHandlerThatRejectsFailsTheHandshake)
{
    auto server = ServerWith(SharedTestPki().self_signed);
    HttpRequestSetup setup = SetupFor(server->Url("/"));
    setup.certificateHandler = &handler_;
    RequestPtr request = Run(setup);
    EXPECT_TRUE(orx::Failed(request->result()));
    EXPECT_TRUE(server->requests().empty());
    EXPECT_NE(Traced().find(": validation result: 0, 0\n"), std::string::npos);
}

TEST_F(CertificateChecksTest, WithHandlerAndCaFileAVerifiedChainComesWithVerdictOne)
{
    auto server = ServerWith(SharedTestPki().server);
    HttpRequestSetup setup = SetupFor(server->Url("/both"));
    setup.certificateHandler = &handler_;
    setup.params.SslCerificatesFile = http_test::Wide(CaFile(SharedTestPki().authority.certificate_pem));
    // Not imported with a CA file: a blob that does not parse leaves no trace.
    setup.caBlobs = {{0x30, 0x03, 0x01}};
    RequestPtr request = Run(setup);
    EXPECT_EQ(request->result(), orx::sOk);
    const auto judgements = handler_.judgements();
    ASSERT_EQ(judgements.size(), 1u);
    EXPECT_EQ(judgements[0].verdict_in, 1);
    // The server's certificate first, the authority last, neither with an error.
    ASSERT_EQ(judgements[0].der.size(), 2u);
    EXPECT_EQ(judgements[0].der[0], SharedTestPki().server.certificate);
    EXPECT_EQ(judgements[0].der[1], SharedTestPki().authority.certificate);
    EXPECT_TRUE(judgements[0].kinds[0].empty());
    EXPECT_EQ(Traced().find("cert parse failure"), std::string::npos);
}

TEST_F(CertificateChecksTest, ACertificateFailingTwoChecksIsOneEntryWithTwoKinds)
{
    // Issued by an authority nobody trusts: "no issuer here" and "leaf signature unverifiable".
    auto server = ServerWith(SharedTestPki().server);
    HttpRequestSetup setup = SetupFor(server->Url("/"));
    setup.certificateHandler = &handler_;
    handler_.answer = 0;
    Run(setup);
    const auto judgements = handler_.judgements();
    ASSERT_FALSE(judgements.empty());
    ASSERT_EQ(judgements[0].der.size(), 1u);
    EXPECT_EQ(judgements[0].kinds[0], (std::vector<std::uint8_t>{1, 1}));
    EXPECT_EQ(judgements[0].verdict_in, 0);
}

// A redirect to another server is a second handshake: the handler judges its chain alone.
TEST_F(CertificateChecksTest, EachHandshakeStartsAFreshList)
{
    const netloom_test::Identity other = netloom_test::MakeAuthority("127.0.0.1");
    const http_test::ServerIdentity other_identity = {other.certificate_pem, other.key_pem};
    LoopbackHttpServer second([](const ReceivedRequest&) { return Respond(200, "OK"); },
                              &other_identity);
    identity_ = {SharedTestPki().self_signed.certificate_pem, SharedTestPki().self_signed.key_pem};
    LoopbackHttpServer first(
        [&](const ReceivedRequest&) {
            return Respond(302, "Found", {"Location: " + second.Url("/end")});
        },
        &identity_);
    HttpRequestSetup setup = SetupFor(first.Url("/start"));
    setup.certificateHandler = &handler_;
    handler_.answer = 1;
    RequestPtr request = Run(setup);
    EXPECT_EQ(request->result(), orx::sOk);
    EXPECT_EQ(second.requests().size(), 1u);
    const auto judgements = handler_.judgements();
    ASSERT_EQ(judgements.size(), 2u);
    EXPECT_EQ(judgements[0].der, (std::vector<std::vector<std::uint8_t>>{
                                     SharedTestPki().self_signed.certificate}));
    EXPECT_EQ(judgements[1].der, (std::vector<std::vector<std::uint8_t>>{other.certificate}));
    for (const Judgement& judgement : judgements) {
        ASSERT_EQ(judgement.kinds.size(), 1u);
        EXPECT_EQ(judgement.kinds[0].front(), 4);
        // A clean start: the first server's failures do not count against the second.
        EXPECT_EQ(judgement.verdict_in, 0);
    }
}

}  // namespace
