// HTTP requests through a real back end and facade, against servers of the tests' own on
// loopback.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "http2_server.h"
#include "http_request.h"
#include "loopback_http_server.h"
#include "netloom/http_result_codes.h"
#include "orx/trace_operands.h"
#include "orx_test/memory_stream.h"
#include "orx_test/temp_folder.h"
#include "stalling_doubles.h"
#include "test_certificates.h"
#include "transfer_fixture.h"

namespace {

using http_test::LoopbackHttpServer;
using http_test::ReceivedRequest;
using http_test::Reply;
using http_test::RequestPtr;
using http_test::Respond;
using netloom::HttpRequest;
using netloom::HttpRequestSetup;

std::string IdText(const void* address) { return orx::AddressText(address).c_str(); }

std::string Str8(const orx::string8_t& text) { return std::string(text.c_str(), text.size()); }

using HttpRequestTest = http_test::RequestTest;

TEST_F(HttpRequestTest, AGetEndsWithStatusHeadersBodyAndAddress)
{
    LoopbackHttpServer server([](const ReceivedRequest&) {
        return Respond(200, "OK", {"Content-Type:   text/html", "X-Empty:"}, "<p>hello</p>");
    });
    orx_test::MemoryStream body("stale bytes that the rewind drops");
    HttpRequestSetup setup = SetupFor(server.Url("/page"));
    setup.responseBody = &body;
    RequestPtr request = Run(setup);
    EXPECT_EQ(request->result(), orx::sOk);
    const netloom::HttpResponseParams response = request->response();
    EXPECT_EQ(response.StatusCode, 200);
    EXPECT_EQ(Str8(response.DataContentType), "text/html");
    EXPECT_EQ(Str8(response.ServerAddress), "127.0.0.1");
    std::vector<std::pair<std::string, std::string>> headers;
    for (const auto& item : response.HeaderFields)
        headers.emplace_back(Str8(item.Name), Str8(item.Value));
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"Content-Type", "text/html"},
        {"X-Empty", ""},
        {"Connection", "close"},
        {"Content-Length", "12"}};
    EXPECT_EQ(headers, expected);
    EXPECT_EQ(body.bytes(), "<p>hello</p>");
    EXPECT_EQ(owner_.live(), 0u);
    EXPECT_EQ(body.refs(), 0u);
    const std::string id = IdText(static_cast<orx::IAsyncOperation*>(request.get()));
    EXPECT_NE(Traced().find("httpcli\tReq " + id + " succeeded: 200, content-type: text/html, "
                            "hdrs: 4, bytes (cur/tot): 0/0 sent, 12/12 rcvd\n"),
              std::string::npos)
        << Traced();
}

TEST_F(HttpRequestTest, ConstructionIsTracedWithEverySetting)
{
    orx_test::MemoryStream body;
    HttpRequestSetup setup = SetupFor("http://127.0.0.1:9/x");
    setup.responseBody = &body;
    RequestPtr request = Make(setup);
    const std::string id = IdText(static_cast<orx::IAsyncOperation*>(request.get()));
    const std::string expected =
        "httpcli\tNew request (Req " + id + "): HTTP GET \"http://127.0.0.1:9/x\" [hdrs: 0, "
        "timeouts: 0/0, redirs: 65535, auth: no, certpath: \"\"], IOs: 0x0/" + IdText(&body) +
        ", ciphers: , cert-hndl not set, ca blobs: 0";
    bool found = false;
    for (const auto& line : services_.tracer.lines())
        if (line.text == expected)
            found = line.level == orx::kTraceImportant;
    EXPECT_TRUE(found) << Traced();
    EXPECT_NE(Traced().find("httpcli\tReq " + id + ": using proxy: [empty]\n"), std::string::npos);
    // Not started: it still belongs to its client.
    netloom::HttpProgressInfo progress = {9, 9, 9, 9};
    EXPECT_EQ(request->GetProgress(&progress), 1);
    EXPECT_EQ(progress.DownloadCurrentSize, 0u);
}

TEST_F(HttpRequestTest, AnUnknownRequestTypeIsRefusedBeforeAnyTransfer)
{
    HttpRequestSetup setup = SetupFor("http://127.0.0.1:9/");
    setup.requestType = 5;
    try {
        Make(setup);
        ADD_FAILURE() << "made";
    } catch (const orx::InvalidArgumentException& error) {
        EXPECT_EQ(error.GetResult(), orx::eInvalidArg);
        EXPECT_EQ(std::u16string(error.GetMessage().begin(), error.GetMessage().end()),
                  u"Invalid request type");
    }
    EXPECT_NE(Traced().find("): UNKNOWN \""), std::string::npos);
}

TEST_F(HttpRequestTest, MethodsAndBodiesGoOutAsAsked)
{
    LoopbackHttpServer server([](const ReceivedRequest&) { return Respond(200, "OK"); });
    struct Case {
        std::uint32_t type;
        const char* method;
        const char* body;
    };
    const std::string large(3000, 'b');
    const Case cases[] = {
        {netloom::kHttpGet, "GET", ""},          {netloom::kHttpPost, "POST", "a=1&b=2"},
        {netloom::kHttpPut, "PUT", large.c_str()}, {netloom::kHttpDelete, "DELETE", ""},
        {netloom::kHttpHead, "HEAD", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        orx_test::MemoryStream upload(c.body);
        HttpRequestSetup setup = SetupFor(server.Url("/m"));
        setup.requestType = c.type;
        if (*c.body)
            setup.requestBody = &upload;
        RequestPtr request = Run(setup);
        EXPECT_EQ(request->result(), orx::sOk);
        ASSERT_FALSE(server.requests().empty());
        EXPECT_EQ(server.requests().back().method, c.method);
        EXPECT_EQ(server.requests().back().body, c.body);
        EXPECT_EQ(upload.refs(), 0u);
    }
}

TEST_F(HttpRequestTest, HeaderItemsAreSentInOrderAndOneWithAnEmptyValueIsNotDropped)
{
    LoopbackHttpServer server([](const ReceivedRequest&) { return Respond(200, "OK"); });
    HttpRequestSetup setup = SetupFor(server.Url("/h"));
    for (const auto& [name, value] : {std::pair<const char*, const char*>{"X-First", "1"},
                                      {"X-Empty", ""}, {"X-Last", "two words"}}) {
        netloom::HttpHeaderItem item;
        item.Name = orx::string8_t(name);
        item.Value = orx::string8_t(value);
        setup.params.HeaderFields.push_back(item);
    }
    Run(setup);
    const std::string head = server.requests().at(0).head;
    const std::size_t first = head.find("\r\nX-First: 1\r\n");
    const std::size_t empty = head.find("\r\nX-Empty:\r\n");
    const std::size_t last = head.find("\r\nX-Last: two words\r\n");
    ASSERT_NE(first, std::string::npos) << head;
    ASSERT_NE(empty, std::string::npos) << head;
    ASSERT_NE(last, std::string::npos) << head;
    EXPECT_LT(first, empty);
    EXPECT_LT(empty, last);
}

// A chain of redirects /r/<n> -> /r/<n-1> ... -> /r/0, which answers 200.
Reply Redirects(const ReceivedRequest& request)
{
    const int left = std::stoi(request.target.substr(3));
    if (left == 0)
        return Respond(200, "OK", {"X-Final: yes"}, "end");
    return Respond(302, "Found", {"Location: /r/" + std::to_string(left - 1), "X-Hop: yes"});
}

TEST_F(HttpRequestTest, RedirectsFollowTheCountAndOnlyTheLastResponsesHeadersRemain)
{
    LoopbackHttpServer server(Redirects);
    struct Case {
        std::uint16_t limit;
        int chain;
        orx::result_t result;
        std::uint16_t status;
    };
    const Case cases[] = {
        {0, 1, orx::sOk, 302},
        {5, 5, orx::sOk, 200},
        {5, 6, netloom::eHttpTooManyRedirects, 0},
        {0xFFFF, 3, orx::sOk, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.limit << " " << c.chain);
        HttpRequestSetup setup = SetupFor(server.Url("/r/" + std::to_string(c.chain)));
        setup.params.MaximumRedirectsCount = c.limit;
        RequestPtr request = Run(setup);
        EXPECT_EQ(request->result(), c.result);
        if (c.result != orx::sOk)
            continue;
        const auto response = request->response();
        EXPECT_EQ(response.StatusCode, c.status);
        bool hop = false, final = false;
        for (const auto& item : response.HeaderFields) {
            hop = hop || Str8(item.Name) == "X-Hop";
            final = final || Str8(item.Name) == "X-Final";
        }
        EXPECT_EQ(hop, c.status == 302);
        EXPECT_EQ(final, c.status == 200);
    }
}

TEST_F(HttpRequestTest, AnUnlimitedRedirectLoopStillEnds)
{
    LoopbackHttpServer server([](const ReceivedRequest&) {
        return Respond(302, "Found", {"Location: /loop"});
    });
    RequestPtr request = Run(SetupFor(server.Url("/loop")));
    EXPECT_EQ(request->result(), netloom::eHttpTooManyRedirects);
    EXPECT_EQ(server.requests().size(), static_cast<std::size_t>(netloom::kRedirectCap + 1));
}

TEST_F(HttpRequestTest, RedirectsLeadOnlyToHttpAndHttps)
{
    LoopbackHttpServer server([](const ReceivedRequest&) {
        return Respond(302, "Found", {"Location: file:///etc/passwd"});
    });
    RequestPtr request = Run(SetupFor(server.Url("/away")));
    EXPECT_TRUE(orx::Failed(request->result()));
    EXPECT_EQ(server.requests().size(), 1u);
}

// An authority, a server certificate it issued for 127.0.0.1, and the authority as a CA file.
struct TlsPeer {
    TlsPeer()
        : authority(netloom_test::MakeAuthority("Redirect Test CA")),
          server(netloom_test::MakeIssued("127.0.0.1", authority)),
          identity{server.certificate_pem, server.key_pem}
    {
        std::ofstream(folder.File("ca.pem")) << authority.certificate_pem;
    }
    std::string CaFile() const { return folder.File("ca.pem"); }

    netloom_test::Identity authority;
    netloom_test::Identity server;
    http_test::ServerIdentity identity;
    orx_test::TempFolder folder;
};

TEST_F(HttpRequestTest, AnHttpsRequestFollowsNoRedirectToPlainHttp)
{
    const TlsPeer peer;
    LoopbackHttpServer plain([](const ReceivedRequest&) { return Respond(200, "OK", {}, "x"); });
    LoopbackHttpServer secure(
        [&](const ReceivedRequest&) {
            return Respond(302, "Found", {"Location: " + plain.Url("/down")});
        },
        &peer.identity);
    HttpRequestSetup setup = SetupFor(secure.Url("/start"));
    setup.params.SslCerificatesFile = http_test::Wide(peer.CaFile());
    RequestPtr request = Run(setup);
    // libcurl refuses the scheme (CURLE_UNSUPPORTED_PROTOCOL), which maps to "unexpected".
    EXPECT_EQ(request->result(), orx::eUnexpected);
    EXPECT_EQ(secure.requests().size(), 1u);
    EXPECT_TRUE(plain.requests().empty());
}

// The status lines of HTTP/2 read "HTTP/2 200": after a redirect to a server that speaks it,
// only that server's headers remain as well.
TEST_F(HttpRequestTest, AnHttp2AnswerAfterARedirectKeepsOnlyItsOwnHeaders)
{
    if (!(curl_version_info(CURLVERSION_NOW)->features & CURL_VERSION_HTTP2))
        GTEST_SKIP() << "this libcurl does not speak HTTP/2";
    const TlsPeer peer;
    const http_test::Http2Server http2(peer.identity, {{"page", "over HTTP/2"}});
    LoopbackHttpServer first([&](const ReceivedRequest&) {
        return Respond(302, "Found", {"Location: " + http2.Url("/page"), "X-Hop: yes"});
    });
    HttpRequestSetup setup = SetupFor(first.Url("/start"));
    setup.params.SslCerificatesFile = http_test::Wide(peer.CaFile());
    orx_test::MemoryStream body;
    setup.responseBody = &body;
    RequestPtr request = Run(setup);
    ASSERT_EQ(request->result(), orx::sOk) << Traced();
    EXPECT_EQ(request->response().StatusCode, 200);
    EXPECT_EQ(body.bytes(), "over HTTP/2");
    EXPECT_NE(Traced().find(" CURL: HTTP/2 200"), std::string::npos);
    const auto headers = request->response().HeaderFields;
    EXPECT_FALSE(headers.empty());
    for (const auto& item : headers) {
        EXPECT_NE(Str8(item.Name), "X-Hop");
        EXPECT_NE(Str8(item.Name), "Location");
    }
}

TEST_F(HttpRequestTest, WaitForAndProgressWhileRunningThenAfterTheEnd)
{
    LoopbackHttpServer server([](const ReceivedRequest&) { return http_test::NoAnswer(); });
    RequestPtr request = Make(SetupFor(server.Url("/slow")));
    request->Start();
    EXPECT_EQ(owner_.live(), 1u);
    ASSERT_TRUE(orx_test::PollUntil([&] { return server.requests().size() == 1; }));
    EXPECT_EQ(request->WaitFor(0), orx::eOperationTimeout);
    EXPECT_EQ(request->WaitFor(30), orx::eOperationTimeout);
    netloom::HttpProgressInfo progress;
    EXPECT_EQ(request->GetProgress(&progress), 1);

    EXPECT_EQ(request->Cancel(), orx::sOk);
    EXPECT_EQ(request->result(), orx::eOperationCancelled);
    EXPECT_EQ(request->WaitFor(0), orx::sOk);
    EXPECT_EQ(request->GetProgress(&progress), 0);
    EXPECT_EQ(owner_.live(), 0u);
    const std::string id = IdText(static_cast<orx::IAsyncOperation*>(request.get()));
    EXPECT_NE(Traced().find("httpcli\tReq " + id + ": cancel\n"), std::string::npos);
    EXPECT_NE(Traced().find("httpcli\tReq " + id + " failed: 0x80000051\n"), std::string::npos);
    // Cancelled before: nothing more is traced.
    services_.tracer.clear();
    EXPECT_EQ(request->Cancel(), orx::sOk);
    EXPECT_EQ(Traced().find(": cancel"), std::string::npos);
}

TEST_F(HttpRequestTest, CancellingAnEndedRequestTracesOnceAndReturns)
{
    LoopbackHttpServer server([](const ReceivedRequest&) { return Respond(204, "No Content"); });
    RequestPtr request = Run(SetupFor(server.Url("/")));
    services_.tracer.clear();
    EXPECT_EQ(request->Cancel(), orx::sOk);
    EXPECT_NE(Traced().find(": cancel\n"), std::string::npos);
    EXPECT_EQ(request->result(), orx::sOk);
    EXPECT_EQ(request->response().StatusCode, 204);
}

// The processor's thread is inside the response stream, the headers taken, when another thread
// cancels: the cancel neither waits for the stream nor finds the headers half written.
TEST_F(HttpRequestTest, ACancelWhileTheResponseStreamHoldsTheTransferEndsWithTheHeadersTaken)
{
    LoopbackHttpServer server(
        [](const ReceivedRequest&) { return Respond(200, "OK", {"X-Before-Body: 1"}, "body"); });
    http_test::StallingStream body;
    HttpRequestSetup setup = SetupFor(server.Url("/stalled"));
    setup.responseBody = &body;
    RequestPtr request = Make(setup);
    request->Start();
    ASSERT_TRUE(body.stall.entered.Wait());
    EXPECT_EQ(request->Cancel(), orx::sOk);
    EXPECT_EQ(request->result(), orx::eOperationCancelled);
    std::vector<std::string> names;
    for (const auto& item : request->response().HeaderFields)
        names.push_back(Str8(item.Name));
    EXPECT_EQ(names, (std::vector<std::string>{"X-Before-Body", "Connection", "Content-Length"}));
    body.stall.released.Open();
    EXPECT_TRUE(orx_test::PollUntil([&] { return body.refs() == 0; }));
}

TEST_F(HttpRequestTest, TheCallbackHearsOfTheEndBeforeTheRequestCountsAsEnded)
{
    LoopbackHttpServer server([](const ReceivedRequest&) { return Respond(201, "Created"); });
    http_test::RecordingCallback callback;
    orx_test::Gate inside, leave;
    callback.inside = [&] {
        inside.Open();
        leave.Wait();
    };
    HttpRequestSetup setup = SetupFor(server.Url("/cb"));
    setup.callback = &callback;
    setup.requestType = netloom::kHttpDelete;
    RequestPtr request = Make(setup);
    request->Start();
    ASSERT_TRUE(inside.Wait());
    EXPECT_EQ(request->WaitFor(0), orx::eOperationTimeout);
    leave.Open();
    EXPECT_EQ(request->Wait(), orx::sOk);
    EXPECT_TRUE(callback.succeeded);
    EXPECT_EQ(callback.calls, 1);
    EXPECT_EQ(callback.status, 201);
    EXPECT_EQ(callback.url, server.Url("/cb"));
    EXPECT_EQ(callback.request_type, netloom::kHttpDelete);
    EXPECT_TRUE(callback.had_params);
    EXPECT_EQ(callback.refs(), 0u);
}

TEST_F(HttpRequestTest, AFailureReachesOnFailed)
{
    http_test::RecordingCallback callback;
    HttpRequestSetup setup =
        SetupFor("http://127.0.0.1:" + std::to_string(http_test::ClosedPort()) + "/");
    setup.callback = &callback;
    RequestPtr request = Run(setup);
    EXPECT_EQ(callback.failure, netloom::eHttpConnectFailed);
    EXPECT_FALSE(callback.succeeded);
    EXPECT_EQ(request->result(), netloom::eHttpConnectFailed);
}

// The caller lets go of its request, cancels it and waits for it inside its own callback.
TEST_F(HttpRequestTest, ReleasingCancellingAndWaitingInsideTheCallbackDoNotDeadlock)
{
    LoopbackHttpServer server([](const ReceivedRequest&) { return Respond(200, "OK"); });
    http_test::RecordingCallback callback;
    HttpRequestSetup setup = SetupFor(server.Url("/self"));
    setup.callback = &callback;
    RequestPtr request = Make(setup);
    std::atomic<orx::result_t> waited{orx::eUnexpected}, timed{orx::eUnexpected},
        cancelled{orx::eUnexpected};
    callback.inside = [&] {
        waited = request->Wait();
        timed = request->WaitFor(1000);
        cancelled = request->Cancel();
        request = nullptr;
    };
    request->Start();
    ASSERT_TRUE(callback.returned.Wait());
    EXPECT_EQ(waited, orx::sOk);
    EXPECT_EQ(timed, orx::sOk);
    EXPECT_EQ(cancelled, orx::sOk);
    EXPECT_TRUE(orx_test::PollUntil([&] { return owner_.live() == 0; }));
}

// The facade and the back end may go with the request inside its own callback: the last
// releases come from their own threads.
TEST_F(HttpRequestTest, TheLastReleasesOfTheEngineMayComeFromInsideACompletion)
{
    LoopbackHttpServer server([](const ReceivedRequest&) { return Respond(200, "OK"); });
    {
        http_test::RecordingCallback callback;
        std::mutex kept_mutex;
        RequestPtr kept;
        // The callback lets go of the caller's last reference to the request.
        callback.inside = [&] {
            std::lock_guard<std::mutex> lock(kept_mutex);
            kept = nullptr;
        };
        HttpRequestSetup setup = SetupFor(server.Url("/last"));
        setup.callback = &callback;
        {
            RequestPtr request = Make(setup);
            {
                std::lock_guard<std::mutex> lock(kept_mutex);
                kept = request;
            }
            request->Start();
        }
        // Only the request holds the engine now.
        backend_ = nullptr;
        facade_ = nullptr;
        ASSERT_TRUE(callback.returned.Wait());
        ASSERT_TRUE(orx_test::PollUntil([&] { return owner_.live() == 0; }));
    }
    EXPECT_TRUE(orx_test::PollUntil([&] { return services_.locator.refs() == 0; }));
    EXPECT_TRUE(orx_test::PollUntil([&] { return orx::ModuleObjectCount.load() == 0; }));
}

TEST_F(HttpRequestTest, StartingOnAStoppedEngineEndsTheRequestAndLeavesTheClientsList)
{
    // A back end whose processor stopped: only its destruction stops it, so use a request
    // whose back end is a double that refuses.
    class StoppedBackend final : public netloom::IHttpProcessingBackend {
    public:
        std::uint32_t AddRef() override { return 2; }
        std::uint32_t Release() override { return 1; }
        orx::result_t QueryInterface(orx::iid_t, void**) override { return orx::eNoInterface; }
        orx::result_t AddRequest(CURL*, netloom::IHttpRequestCompletion*) override
        {
            throw orx::CheckFailedException("http_client/async_http_request_processor", 355);
        }
        void RemoveRequest(CURL*) override {}
    } stopped;
    HttpRequestSetup setup = SetupFor("http://127.0.0.1:9/");
    setup.backend = &stopped;
    RequestPtr request = Make(setup);
    EXPECT_THROW(request->Start(), orx::CheckFailedException);
    EXPECT_EQ(owner_.live(), 0u);
    netloom::HttpProgressInfo progress;
    EXPECT_EQ(request->GetProgress(&progress), 0);
    // It has ended: the cancel that releasing its handle makes returns at once.
    EXPECT_EQ(request->WaitFor(0), orx::sOk);
    EXPECT_EQ(request->Cancel(), orx::sOk);
}

TEST_F(HttpRequestTest, BasicCredentialsGoToTheServerButNotIntoTheTrace)
{
    LoopbackHttpServer server([](const ReceivedRequest&) {
        return Respond(200, "OK", {"Set-Cookie: session=s3cr3t-cookie"});
    });
    netloom::HttpProxyBasicAuthorization basic;
    basic.UserName = orx::string8_t("alice");
    basic.Password = orx::string8_t("wonderland");
    HttpRequestSetup setup = SetupFor(server.Url("/private"));
    setup.params.AuthorizationSettings = netloom::SerObjectRef<netloom::HttpAuthorizationSettings>(
        &basic, orx::DescriptorOf<netloom::HttpProxyBasicAuthorization>(), nullptr);
    netloom::HttpHeaderItem cookie;
    cookie.Name = orx::string8_t("Cookie");
    cookie.Value = orx::string8_t("id=cookie-secret");
    setup.params.HeaderFields.push_back(cookie);
    RequestPtr request = Run(setup);
    EXPECT_EQ(request->result(), orx::sOk);
    // "alice:wonderland" in base 64.
    const std::string sent = "YWxpY2U6d29uZGVybGFuZA==";
    EXPECT_NE(server.requests().at(0).head.find("Authorization: Basic " + sent),
              std::string::npos);
    EXPECT_NE(server.requests().at(0).head.find("Cookie: id=cookie-secret"), std::string::npos);
    const std::string traced = Traced();
    EXPECT_NE(traced.find("auth: yes"), std::string::npos);
    EXPECT_NE(traced.find("Authorization: ***"), std::string::npos) << traced;
    EXPECT_NE(traced.find("Cookie: ***"), std::string::npos);
    for (const char* secret : {sent.c_str(), "wonderland", "cookie-secret", "s3cr3t-cookie"})
        EXPECT_EQ(traced.find(secret), std::string::npos) << secret;
}

TEST_F(HttpRequestTest, APasswordInTheUrlIsNotTraced)
{
    LoopbackHttpServer server([](const ReceivedRequest&) { return Respond(200, "OK"); });
    const std::string url =
        "http://bob:hunter2@127.0.0.1:" + std::to_string(server.port()) + "/in-url";
    RequestPtr request = Run(SetupFor(url));
    EXPECT_EQ(request->result(), orx::sOk);
    EXPECT_NE(server.requests().at(0).head.find("Authorization: Basic "), std::string::npos);
    const std::string traced = Traced();
    EXPECT_NE(traced.find("\"http://bob:***@127.0.0.1:"), std::string::npos) << traced;
    EXPECT_EQ(traced.find("hunter2"), std::string::npos);
    EXPECT_EQ(Str8(netloom::RequestUrlForTrace(http_test::Wide("http://h/a@b:c"))), "http://h/a@b:c");
    EXPECT_EQ(Str8(netloom::RequestUrlForTrace(http_test::Wide("http://u@h/"))), "http://u@h/");
}

TEST_F(HttpRequestTest, NtlmCredentialsNameTheDomainAndTheUser)
{
    // curl sends its negotiation message, the server challenges, curl answers with the
    // authentication message that carries domain and user (units of UTF-16 or bytes).
    std::string authenticate;
    LoopbackHttpServer server([&](const ReceivedRequest& request) {
        const std::size_t at = request.head.find("Authorization: NTLM ");
        if (at == std::string::npos)
            return Respond(401, "Unauthorized", {"WWW-Authenticate: NTLM"});
        const std::string token =
            request.head.substr(at + 20, request.head.find("\r\n", at) - at - 20);
        if (token.size() < 60) {
            Reply challenge = Respond(
                401, "Unauthorized",
                {"WWW-Authenticate: NTLM TlRMTVNTUAACAAAAAAAAACgAAAABggAAU3J2Tm9uY2UAAAAAAAAAAA=="});
            // NTLM authenticates the connection: it stays open for the answer.
            const std::string close = "Connection: close\r\n";
            challenge.bytes.erase(challenge.bytes.find(close), close.size());
            challenge.after = Reply::After::kKeepOpen;
            return challenge;
        }
        authenticate = token;
        return Respond(200, "OK");
    });
    netloom::HttpProxyNtlmAuthorization ntlm;
    ntlm.UserName = orx::string_t(u"user");
    ntlm.DomainName = orx::string_t(u"DOMAIN");
    ntlm.Password = orx::string_t(u"pw");
    HttpRequestSetup setup = SetupFor(server.Url("/ntlm"));
    setup.params.AuthorizationSettings = netloom::SerObjectRef<netloom::HttpAuthorizationSettings>(
        &ntlm, orx::DescriptorOf<netloom::HttpProxyNtlmAuthorization>(), nullptr);
    RequestPtr request = Run(setup);
    if (authenticate.empty())
        GTEST_SKIP() << "this libcurl does not speak NTLM: " << std::hex << request->result();
    EXPECT_EQ(request->response().StatusCode, 200);
    std::string decoded;
    {
        static const std::string alphabet =
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        int bits = 0, value = 0;
        for (char c : authenticate) {
            const std::size_t index = alphabet.find(c);
            if (index == std::string::npos)
                break;
            value = (value << 6) | static_cast<int>(index);
            bits += 6;
            if (bits >= 8) {
                bits -= 8;
                decoded.push_back(static_cast<char>((value >> bits) & 0xFF));
            }
        }
    }
    std::string narrow;
    for (char c : decoded)
        if (c != 0)
            narrow.push_back(c);
    EXPECT_NE(narrow.find("DOMAINuser"), std::string::npos);
    EXPECT_EQ(Traced().find("pw\""), std::string::npos);
}

TEST_F(HttpRequestTest, HttpsToAServerNoTrustedAuthoritySignedIsRefused)
{
    const netloom_test::Identity authority = netloom_test::MakeAuthority("Test HTTP CA");
    const netloom_test::Identity identity = netloom_test::MakeIssued("127.0.0.1", authority);
    const http_test::ServerIdentity server_identity = {identity.certificate_pem, identity.key_pem};
    LoopbackHttpServer server([](const ReceivedRequest&) { return Respond(200, "OK"); },
                              &server_identity);
    RequestPtr request = Run(SetupFor(server.Url("/tls")));
    EXPECT_EQ(request->result(), netloom::eHttpServerCertificateNotTrusted);
    EXPECT_TRUE(server.requests().empty());
    // TLS records are not dumped even at the highest level.
    EXPECT_EQ(Traced().find(" CURL: 1603"), std::string::npos);
}

// Without time-outs (0 and 0, as these requests have) a transfer still ends when it makes no
// progress for the low-speed window: a server that never answers, and one that drips one byte
// a second of its body, side by side.
TEST_F(HttpRequestTest, LowSpeedTransfersEndAfterThirtySecondsWithoutData)
{
    LoopbackHttpServer server([](const ReceivedRequest& request) {
        if (request.target == "/mute")
            return http_test::NoAnswer();
        Reply drip;
        drip.bytes = "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n";
        drip.after = Reply::After::kDrip;
        return drip;
    });
    const auto started = std::chrono::steady_clock::now();
    std::vector<RequestPtr> requests;
    for (const char* path : {"/mute", "/drip"}) {
        const HttpRequestSetup setup = SetupFor(server.Url(path));
        ASSERT_EQ(setup.params.ConnectionTimeOut + setup.params.RequestTimeOut, 0u);
        requests.push_back(Make(setup));
        requests.back()->Start();
    }
    for (const RequestPtr& request : requests) {
        EXPECT_EQ(request->Wait(), orx::sOk);
        EXPECT_EQ(request->result(), orx::eOperationTimeout);
    }
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_GE(took, std::chrono::seconds(netloom::kLowSpeedSeconds - 1));
    // The window, and the few seconds over which libcurl measures the speed.
    EXPECT_LE(took, std::chrono::seconds(netloom::kLowSpeedSeconds + 10));
}

}  // namespace
