// HttpClient through the built module: synchronous and asynchronous requests against servers of
// the tests' own on loopback, and the settings that its requests share.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "loopback_http_server.h"
#include "module_client_fixture.h"
#include "netloom/ica_certificates_settings.h"
#include "netloom/icertificate_handler_settings.h"
#include "netloom/ihttp_progress.h"
#include "netloom/ihttps_encryption_settings.h"
#include "orx_test/gate.h"
#include "proxy_doubles.h"
#include "proxy_replies.h"
#include "stalling_doubles.h"
#include "test_certificates.h"

namespace {

using http_test::ClientPtr;
using http_test::LoopbackHttpServer;
using http_test::ReceivedRequest;
using http_test::Reply;
using http_test::Respond;
using netloom::HttpRequestParams;
using netloom::HttpResponseParams;

using http_test::Answering;
using http_test::Has;

// Asks an object for another of its interfaces, found by I's own interface_id. The result holds a
// reference of its own, so a temporary such as As<...>(client_.get()) gives it back at the end of
// the statement.
template <class I>
orx::objptr_t<I> As(orx::IObject* object)
{
    orx::objptr_t<I> other;
    EXPECT_EQ(object->QueryInterface(I::interface_id, reinterpret_cast<void**>(other.Ref())),
              orx::sOk);
    return other;
}

// Gives each test one factory of the provider kind and one client of it. Further settings of the
// client are reached by asking client_ for other interfaces with As.
class HttpClientTest : public http_test::ModuleClientTest {
protected:
    // The provider is already in the locator by now: provided_ put it there when the fixture was
    // constructed.
    void SetUp() override
    {
        ASSERT_TRUE(module_.loaded()) << module_.error();
        factory_ = Factory(netloom::kHttpClientFactoryClassId);
        ASSERT_TRUE(factory_);
        client_ = ClientOf(factory_);
        ASSERT_TRUE(client_);
    }
    // Lets go of the client and then the factory while provider_ and the services of the base
    // class are still alive.
    void TearDown() override
    {
        client_ = nullptr;
        factory_ = nullptr;
    }

    orx::result_t Get(const std::string& url, const HttpRequestParams& params,
                      HttpResponseParams* response)
    {
        return client_->Execute(http_test::Wide(url), params, netloom::kHttpGet, nullptr, nullptr, response);
    }

    // A TLS server of the tests' own with a certificate that signed itself.
    struct SelfSignedServer {
        SelfSignedServer()
            : self_signed(netloom_test::MakeAuthority("127.0.0.1")),
              identity{self_signed.certificate_pem, self_signed.key_pem},
              server(&Answering, &identity)
        {
        }
        // Order matters: members are initialised as declared, identity is filled from self_signed,
        // and server is given the address of identity.
        const netloom_test::Identity self_signed;
        const http_test::ServerIdentity identity;
        LoopbackHttpServer server;
    };

    // The client's handler settings, with `handler` set.
    orx::objptr_t<netloom::ICertificateHandlerSettings> SetHandler(
        netloom::ICertificateHandler* handler)
    {
        // The settings are returned so that the test can take the handler away again; handlers
        // live on the test's stack and must not be referenced after it ends.
        auto settings = As<netloom::ICertificateHandlerSettings>(client_.get());
        EXPECT_EQ(settings->SetCertificateHandler(handler), orx::sOk);
        return settings;
    }

    // Requests go direct: the provider lists nothing.
    http_test::ScriptedProxyProvider provider_;
    // Runs as a member initialiser, after the base class made services_ and before SetUp asks for
    // the factory. The value itself is not used; it only gives the call a place to run.
    bool provided_ = [this] {
        services_.locator.Provide(netloom::IProxySettingsProvider::interface_id, &provider_);
        return true;
    }();
    http_test::FactoryPtr factory_;
    ClientPtr client_;
};

TEST_F(HttpClientTest, WithoutTimeOutsExecuteWaitsForTheEnd)
{
    LoopbackHttpServer server([](const ReceivedRequest&) {
        // The answer comes after 1200 ms and the check below asks for at least 1100 ms, which
        // leaves 100 ms for inexact clocks.
        std::this_thread::sleep_for(std::chrono::milliseconds(1200));
        return Answering(ReceivedRequest{});
    });
    HttpResponseParams response;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Get(server.Url("/slow"), HttpRequestParams(), &response), orx::sOk);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1100));
    EXPECT_EQ(response.StatusCode, 200);
    EXPECT_EQ(http_test::Narrow(response.ServerAddress), "127.0.0.1");
    // Stops the test before the first element is read from an empty list.
    ASSERT_FALSE(response.HeaderFields.empty());
    EXPECT_EQ(http_test::Narrow(response.HeaderFields[0].Name), "X-Answer");
}

TEST_F(HttpClientTest, AMuteServerTimesOutAfterBothTimeOutsTogether)
{
    LoopbackHttpServer server([](const ReceivedRequest&) { return http_test::NoAnswer(); });
    HttpRequestParams params;
    // The limit is the sum, 300 + 700 = 1000 ms. The check takes 950 ms as the least, so a wait of
    // only one of the two values would fail, and 10 s as the bound for a slow machine.
    params.ConnectionTimeOut = 300;
    params.RequestTimeOut = 700;
    HttpResponseParams response;
    // A marker value: a request that timed out must leave the caller's response as it was.
    response.StatusCode = 123;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Get(server.Url("/mute"), params, &response), orx::eOperationTimeout);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, std::chrono::milliseconds(950));
    EXPECT_LT(took, std::chrono::seconds(10));
    EXPECT_EQ(response.StatusCode, 123);
    const std::string traced = Traced();
    const std::size_t line = traced.find(" timed out\n");
    ASSERT_NE(line, std::string::npos) << traced;
    // The right side is the start of the line that ends in "timed out": one past the newline
    // before it, or 0 if there is none, as npos + 1 wraps to 0. The left side is the last request
    // prefix up to there. They are equal only if that very line begins with the prefix.
    EXPECT_EQ(traced.rfind("httpcli\tReq 0x", line), traced.rfind('\n', line) + 1);
}

// The sum of the two time-outs does not wrap around to a short wait.
TEST_F(HttpClientTest, TimeOutsThatAddUpPast32BitsWaitTheLongestTime)
{
    LoopbackHttpServer server([](const ReceivedRequest&) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return Answering(ReceivedRequest{});
    });
    HttpRequestParams params;
    // In 32 bits 0xFFFFFFFF + 2 would wrap to 1 ms, and the server's answer after 300 ms would
    // come too late.
    params.ConnectionTimeOut = 0xFFFFFFFFu;
    params.RequestTimeOut = 2;
    HttpResponseParams response;
    EXPECT_EQ(Get(server.Url("/"), params, &response), orx::sOk);
    EXPECT_EQ(response.StatusCode, 200);
}

TEST_F(HttpClientTest, AnAsynchronousRequestWithoutAHandleIsCancelledAtOnce)
{
    LoopbackHttpServer server([](const ReceivedRequest&) { return http_test::NoAnswer(); });
    http_test::RecordingCallback callback;
    // Passing no place for the handle means that nobody holds the operation, so it ends the same
    // way as one whose last handle was released.
    EXPECT_EQ(client_->ExecuteAsync(http_test::Wide(server.Url("/")), HttpRequestParams(), netloom::kHttpGet, nullptr, nullptr,
                                    &callback, nullptr),
              orx::sOk);
    ASSERT_TRUE(callback.returned.Wait());
    EXPECT_EQ(callback.failure, orx::eOperationCancelled);
    // The reference is dropped on another thread, perhaps after the callback returned, so the
    // count is polled. The callback is on the stack and must be free of references before the test
    // ends.
    EXPECT_TRUE(orx_test::PollUntil([&] { return callback.refs() == 0; }));
}

TEST_F(HttpClientTest, TheHandleWaitsReportsProgressAndCancelsWhenReleased)
{
    {
        LoopbackHttpServer server(&Answering);
        http_test::RecordingCallback callback;
        orx::objptr_t<orx::IAsyncOperation> handle;
        ASSERT_EQ(client_->ExecuteAsync(http_test::Wide(server.Url("/")), HttpRequestParams(), netloom::kHttpGet, nullptr,
                                        nullptr, &callback, handle.Ref()),
                  orx::sOk);
        // Returns only when the operation is over, so the callback's outcome can be read without
        // waiting for its gate.
        EXPECT_EQ(handle->Wait(), orx::sOk);
        EXPECT_TRUE(callback.succeeded);
        netloom::HttpProgressInfo progress{};
        // GetProgress returns 0 for an operation that has ended and 1 for one still running, as
        // the second half of the test shows.
        EXPECT_EQ(As<netloom::IHttpProgress>(handle.get())->GetProgress(&progress), 0);
        EXPECT_EQ(progress.DownloadCurrentSize, 2u);
    }
    LoopbackHttpServer server([](const ReceivedRequest&) { return http_test::NoAnswer(); });
    http_test::RecordingCallback callback;
    orx::objptr_t<orx::IAsyncOperation> handle;
    ASSERT_EQ(client_->ExecuteAsync(http_test::Wide(server.Url("/")), HttpRequestParams(), netloom::kHttpGet, nullptr, nullptr,
                                    &callback, handle.Ref()),
              orx::sOk);
    // Running out of time here ends only the wait, not the request: the progress call that follows
    // still finds it running.
    EXPECT_EQ(handle->WaitFor(100), orx::eOperationTimeout);
    // The return value alone tells the state, so the place for the numbers may be null.
    EXPECT_EQ(As<netloom::IHttpProgress>(handle.get())->GetProgress(nullptr), 1);
    // Releasing the last handle is what cancels; the server would never answer, so the callback
    // can only be reached this way.
    handle = nullptr;
    ASSERT_TRUE(callback.returned.Wait());
    EXPECT_EQ(callback.failure, orx::eOperationCancelled);
}

TEST_F(HttpClientTest, DestroyingTheClientEndsItsRunningRequestsAsCancelled)
{
    LoopbackHttpServer server([](const ReceivedRequest&) { return http_test::NoAnswer(); });
    http_test::RecordingCallback first;
    http_test::RecordingCallback second;
    orx::objptr_t<orx::IAsyncOperation> first_handle;
    orx::objptr_t<orx::IAsyncOperation> second_handle;
    ASSERT_EQ(client_->ExecuteAsync(http_test::Wide(server.Url("/1")), HttpRequestParams(), netloom::kHttpGet, nullptr, nullptr,
                                    &first, first_handle.Ref()),
              orx::sOk);
    ASSERT_EQ(client_->ExecuteAsync(http_test::Wide(server.Url("/2")), HttpRequestParams(), netloom::kHttpGet, nullptr, nullptr,
                                    &second, second_handle.Ref()),
              orx::sOk);
    // Both requests must have arrived at the server before the client goes, so that running
    // transfers are ended and not ones still waiting to start.
    ASSERT_TRUE(orx_test::PollUntil([&] { return server.requests().size() == 2; }));
    // Drops the only reference to the client. The callbacks have to hear of the cancellation
    // although the test still holds both handles.
    client_ = nullptr;
    ASSERT_TRUE(first.returned.Wait());
    ASSERT_TRUE(second.returned.Wait());
    EXPECT_EQ(first.failure, orx::eOperationCancelled);
    EXPECT_EQ(second.failure, orx::eOperationCancelled);
    // A handle outlives its client, and a wait of 0 ms succeeds because the operation is already
    // over.
    EXPECT_EQ(first_handle->WaitFor(0), orx::sOk);
}

TEST_F(HttpClientTest, TheCipherListIsBuiltFromKnownCombinationsOnly)
{
    const auto settings = As<netloom::IHttpsEncryptionSettings>(client_.get());
    // Passes the vector's storage as a pair of pointers, begin and one past the end; an empty
    // vector makes an empty range.
    const auto set = [&](std::vector<netloom::HttpsEncryptionInfo> ciphers) {
        return settings->SetCipherList(
            {ciphers.data(), ciphers.data() + ciphers.size()});
    };
    // The third number picks the cipher here: {1,1,1,2} becomes AES128-SHA and {1,1,2,2} becomes
    // AES256-SHA, joined by a colon in the order given.
    EXPECT_EQ(set({{1, 1, 1, 2}, {1, 1, 2, 2}}), orx::sOk);
    EXPECT_TRUE(Has(Traced(), "httpcli\tCipher list is set: AES128-SHA:AES256-SHA\n"));
    // One unknown entry refuses the whole list although the first entry is good, and the list set
    // before stays in force. Each field can be known by itself, as the trace shows, while their
    // combination is not.
    EXPECT_EQ(set({{1, 1, 1, 2}, {2, 1, 1, 2}}), orx::eInvalidArg);
    EXPECT_TRUE(Has(Traced(), "httpcli\tUnknown cipher combination: {DH,RSA,AES128,SHA}\n"));
    // Numbers outside the known ranges are traced as Unk and refused in the same way.
    EXPECT_EQ(set({{9, 3, 6, 5}}), orx::eInvalidArg);
    EXPECT_TRUE(Has(Traced(), "httpcli\tUnknown cipher combination: {Unk,Unk,Unk,Unk}\n"));

    // The list of the first call is the one that requests take.
    LoopbackHttpServer server(&Answering);
    EXPECT_EQ(Get(server.Url("/"), HttpRequestParams(), nullptr), orx::sOk);
    EXPECT_TRUE(Has(Traced(), ", ciphers: AES128-SHA:AES256-SHA, cert-hndl not set"));

    // An empty list is valid and replaces the earlier one.
    EXPECT_EQ(set({}), orx::sOk);
    EXPECT_TRUE(Has(Traced(), "httpcli\tCipher list is set: \n"));
}

// This factory gets its proxies from the provider, so fixed settings and callbacks are refused on
// the client and on the factory alike.
TEST_F(HttpClientTest, AProviderClientRefusesEveryProxySetting)
{
    netloom::HttpProxySettings settings;
    // A marker: the refused read must not write to the caller's settings.
    settings.Host = orx::string8_t("untouched");
    EXPECT_EQ(client_->GetProxySettings(settings), orx::eInvalidState);
    EXPECT_EQ(http_test::Narrow(settings.Host), "untouched");
    EXPECT_EQ(client_->SetProxySettings(settings), orx::eInvalidState);
    EXPECT_EQ(client_->SetProxyAuthCallback(nullptr), orx::eInvalidState);
    EXPECT_EQ(factory_->SetProxySettings(settings), orx::eInvalidState);
    EXPECT_EQ(factory_->SetProxyAuthCallback(nullptr), orx::eInvalidState);
}

// A keep-alive answer: a second request may come over the same connection.
Reply KeepAlive(const ReceivedRequest&)
{
    // Content-Length tells the client where the body ends. Without it the end would be the closing
    // of the connection, and nothing could be reused.
    return Reply{"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", Reply::After::kKeepOpen};
}

TEST_F(HttpClientTest, ConnectionReuseCanBeForbiddenForLaterRequests)
{
    LoopbackHttpServer reused(&KeepAlive);
    // Two requests in a row over one connection: reuse is what a client does unless told
    // otherwise.
    EXPECT_EQ(Get(reused.Url("/1"), HttpRequestParams(), nullptr), orx::sOk);
    EXPECT_EQ(Get(reused.Url("/2"), HttpRequestParams(), nullptr), orx::sOk);
    EXPECT_EQ(reused.connections(), 1);

    EXPECT_EQ(client_->SetConnectionOptions(0x100, 7), orx::sOk);
    // A new server starts with a count of 0 and has no kept connection from the requests above, so
    // 2 means one connection for each request.
    LoopbackHttpServer fresh(&KeepAlive);
    EXPECT_EQ(Get(fresh.Url("/1"), HttpRequestParams(), nullptr), orx::sOk);
    EXPECT_EQ(Get(fresh.Url("/2"), HttpRequestParams(), nullptr), orx::sOk);
    EXPECT_EQ(fresh.connections(), 2);
}

// The client's handler is asked with the client itself; its CA certificates make a server
// trusted.
class ClientHandler final : public orx_test::StackObject<netloom::ICertificateHandler, 0> {
public:
    // Accepts every certificate with verdict 1 and notes who asked. It is called from the thread
    // that runs the transfers, while the test reads the fields from its own, hence the atomics
    // below.
    orx::result_t Validate(netloom::IHttpClient* client, const netloom::HttpRequestInfo*,
                           const netloom::ServerCertificateEntry*,
                           const netloom::ServerCertificateEntry*, std::uint8_t* verdict) override
    {
        seen = client;
        ++calls;
        *verdict = 1;
        return orx::sOk;
    }
    std::atomic<netloom::IHttpClient*> seen{nullptr};
    std::atomic<int> calls{0};
};

TEST_F(HttpClientTest, CaCertificatesAndTheHandlerReachTheClientsRequests)
{
    // The test program's own OpenSSL functions (which make the certificates) are bound while a
    // back end of its own lives.
    const http_test::BackendPtr binding = http_test::MakeBackend(&services_.locator);
    const netloom_test::Identity authority = netloom_test::MakeAuthority("Client Test CA");
    const netloom_test::Identity issued = netloom_test::MakeIssued("127.0.0.1", authority);
    const http_test::ServerIdentity identity{issued.certificate_pem, issued.key_pem};
    LoopbackHttpServer server(&Answering, &identity);
    // Fails because the authority that signed the certificate is not known yet; the same request
    // succeeds once it is set, which shows that the setting made the difference.
    EXPECT_TRUE(orx::Failed(Get(server.Url("/"), HttpRequestParams(), nullptr)));

    // One certificate, given as the range from &blob to &blob + 1. Both the blob and the authority
    // live until the end of the test.
    const orx::ConstByteRange blob = netloom_test::RangeOf(authority.certificate);
    EXPECT_EQ(As<netloom::ICaCertificatesSettings>(client_.get())
                  ->SetCaCertificates({&blob, &blob + 1}),
              orx::sOk);
    EXPECT_TRUE(Has(Traced(), "httpcli\t1 CA certificate(s) are set\n"));
    HttpResponseParams response;
    EXPECT_EQ(Get(server.Url("/"), HttpRequestParams(), &response), orx::sOk);
    EXPECT_EQ(response.StatusCode, 200);

    // This certificate is not signed by the authority set above, so the verdict has to come from
    // the handler.
    const SelfSignedServer strange;
    ClientHandler handler;
    const auto handler_settings = SetHandler(&handler);
    EXPECT_TRUE(Has(Traced(), "httpcli\tCertificate handler is set\n"));
    EXPECT_EQ(Get(strange.server.Url("/"), HttpRequestParams(), &response), orx::sOk);
    EXPECT_EQ(handler.calls, 1);
    // The handler is handed the same interface pointer that the test holds, so it can tell clients
    // apart by address.
    EXPECT_EQ(handler.seen.load(), client_.get());
    // Taking the handler away makes the client drop its reference; the poll below waits until the
    // last one is gone, before the handler leaves the stack.
    EXPECT_EQ(handler_settings->SetCertificateHandler(nullptr), orx::sOk);
    EXPECT_TRUE(orx_test::PollUntil([&] { return handler.refs() == 0; }));
}

}  // namespace

namespace {

using http_test::Stall;
using http_test::StallingStream;

// A certificate handler that keeps its verdict until the test lets it go.
class StallingHandler final : public orx_test::StackObject<netloom::ICertificateHandler, 0> {
public:
    // Blocks the calling thread in Hold and gives its verdict only afterwards, so the connection
    // cannot go on to send the request meanwhile.
    orx::result_t Validate(netloom::IHttpClient*, const netloom::HttpRequestInfo*,
                           const netloom::ServerCertificateEntry*,
                           const netloom::ServerCertificateEntry*, std::uint8_t* verdict) override
    {
        stall.Hold();
        *verdict = 1;
        return orx::sOk;
    }
    Stall stall;
};

// Relies on clients of one factory sharing the processor's thread: a stall in a transfer of
// client_ also holds up what a second client has queued.
class StalledProcessorTest : public HttpClientTest {
protected:
    // While `stall` keeps the processor's thread inside a transfer that `stalled` (on a thread
    // of its own) runs with time-outs, the time-out of that Execute and a request of another
    // client of the factory (queued, timed out, cancelled) wait for nothing that the stall
    // holds; once it lets go, the other client's transfers go on.
    void ExpectNothingWaitsFor(Stall& stall,
                               const std::function<orx::result_t(const HttpRequestParams&)>& stalled)
    {
        // Answers at once, so a request to it can time out only because the processor's thread is
        // held elsewhere.
        LoopbackHttpServer plain(&Answering);
        const ClientPtr other = ClientOf(factory_);
        HttpRequestParams bounded;
        // Together 200 + 300 = 500 ms, far below the 5 s that count as prompt here, so a slow
        // machine does not fail the test but a wait for the stall does.
        bounded.ConnectionTimeOut = 200;
        bounded.RequestTimeOut = 300;
        const auto get = [&](const std::string& url, const HttpRequestParams& params) {
            return other->Execute(http_test::Wide(url), params, netloom::kHttpGet, nullptr,
                                  nullptr, nullptr);
        };
        constexpr auto kPrompt = std::chrono::seconds(5);

        // Written on the other thread. The result is stored before the flag, so whoever sees the
        // flag set also finds the result in place.
        std::atomic<orx::result_t> stalled_result{orx::sOk};
        std::atomic<bool> stalled_returned{false};
        std::thread stalled_call([&] {
            stalled_result = stalled(bounded);
            stalled_returned = true;
        });
        // The clock may start only when the processor's thread is known to be inside the stall;
        // earlier, the other client's request might still get through.
        ASSERT_TRUE(stall.entered.Wait());
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(get(plain.Url("/other"), bounded), orx::eOperationTimeout);
        EXPECT_LT(std::chrono::steady_clock::now() - start, kPrompt);
        // The stalled Execute has to come back by its own time-out while the handler or stream
        // still blocks.
        EXPECT_TRUE(orx_test::PollUntil([&] { return stalled_returned.load(); }));
        EXPECT_EQ(stalled_result.load(), orx::eOperationTimeout);
        EXPECT_LT(std::chrono::steady_clock::now() - start, kPrompt);
        // Shows that both calls returned with the stall still on, and not because it had ended.
        EXPECT_FALSE(stall.released.is_open());
        // Must come before the join and the last request: that request has no time-out and would
        // wait for as long as the thread is held.
        stall.released.Open();
        stalled_call.join();
        // Succeeds only if the processor's thread survived the stall and takes up new transfers.
        EXPECT_EQ(get(plain.Url("/after"), HttpRequestParams()), orx::sOk);
    }
};

TEST_F(StalledProcessorTest, AStalledCertificateHandler)
{
    // Has to come before the server, whose certificate is made with the OpenSSL functions that
    // this back end binds.
    const http_test::BackendPtr binding = http_test::MakeBackend(&services_.locator);
    const SelfSignedServer secure;
    StallingHandler handler;
    const auto handler_settings = SetHandler(&handler);
    ExpectNothingWaitsFor(handler.stall, [&](const HttpRequestParams& params) {
        return Get(secure.server.Url("/judged"), params, nullptr);
    });
    // Cancelled while the handler judged: the server heard nothing of the request.
    EXPECT_TRUE(secure.server.requests().empty());
    EXPECT_EQ(handler_settings->SetCertificateHandler(nullptr), orx::sOk);
    // The handler was still in use when its request timed out, so its last reference may go later
    // than the call returned.
    EXPECT_TRUE(orx_test::PollUntil([&] { return handler.refs() == 0; }));
}

TEST_F(StalledProcessorTest, AStalledResponseStream)
{
    LoopbackHttpServer server(&Answering);
    // Holds the processor's thread when the body is delivered, which is later in a transfer than
    // the certificate check: here the server has already received the request and answered it.
    StallingStream stream;
    ExpectNothingWaitsFor(stream.stall, [&](const HttpRequestParams& params) {
        return client_->Execute(http_test::Wide(server.Url("/body")), params, netloom::kHttpGet,
                                nullptr, &stream, nullptr);
    });
    // Execute returned while the transfer was still inside the stream, so the stream must stay on
    // the stack until the last reference is dropped.
    EXPECT_TRUE(orx_test::PollUntil([&] { return stream.refs() == 0; }));
}

}  // namespace
