// Requests through proxies: squid with Basic and NTLM on loopback, and proxies of the tests' own
// that refuse with chosen Proxy-Authenticate headers; the provider's list, the prompts and the
// fixed proxy's callback as doubles.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

#include "http_request.h"
#include "loopback_http_server.h"
#include "netloom/http_result_codes.h"
#include "orx/trace_operands.h"
#include "orx_test/scoped_environment.h"
#include "proxy_doubles.h"
#include "proxy_replies.h"
#include "request_proxies.h"
#include "squid_proxy.h"
#include "test_certificates.h"
#include "transfer_fixture.h"

// The tests wrap curl_version_info, so that a test can take NTLM out of libcurl's features.
std::atomic<bool> g_curl_without_ntlm{false};

// With the linker's --wrap option, calls to curl_version_info land in the __wrap_ function, and
// this __real_ name leads back to libcurl's own. Both names must keep that exact spelling, or the
// link fails or the tests lose their switch.
extern "C" curl_version_info_data* __real_curl_version_info(CURLversion version);

// Passes libcurl's answer through untouched until a test sets g_curl_without_ntlm; from then on
// callers get a copy with the NTLM bit cleared. The flag is read on each call, so a test can
// switch it between two requests, but code that remembered an earlier answer would not notice.
extern "C" curl_version_info_data* __wrap_curl_version_info(CURLversion version)
{
    curl_version_info_data* real = __real_curl_version_info(version);
    if (!g_curl_without_ntlm.load() || !real)
        return real;
    // The caller gets a pointer, so the copy has to outlive this call. One copy per thread keeps
    // requests on different threads from writing over each other; a later call on the same thread
    // refills it. libcurl's own record is left as it is.
    static thread_local curl_version_info_data without;
    without = *real;
    without.features &= ~CURL_VERSION_NTLM;
    return &without;
}

namespace {

using http_test::LoopbackHttpServer;
using http_test::ProxyEntry;
using http_test::ReceivedRequest;
using http_test::Reply;
using http_test::RequestPtr;
using http_test::Respond;
using http_test::SquidProxy;

using http_test::AskingForAlice;
using http_test::Answering;
using http_test::Has;
using http_test::kAliceBasic;
using http_test::Refusing;

// A request's name in the trace is the address of its IAsyncOperation base. The cast matters: with
// several bases, the address of the request object itself may be a different one, and the searches
// for "Req <id>" would find nothing.
std::string IdOf(const RequestPtr& request)
{
    return orx::AddressText(static_cast<orx::IAsyncOperation*>(request.get())).c_str();
}

// The doubles are handed to requests by address, so they have to outlive each request of a test.
// gtest builds a new fixture for each test, but within one test the call counts and recorded
// requests add up over its requests, which is why later blocks compare totals.
class ProxyRequestTest : public http_test::RequestTest {
protected:
    // A GET of the origin's page through the provider's list.
    netloom::HttpRequestSetup ListSetup()
    {
        // The origin speaks plain HTTP, so a proxy is sent the whole URL in the request line
        // instead of being asked for a tunnel.
        netloom::HttpRequestSetup setup = SetupFor(origin_.Url("/page"));
        setup.proxyProvider = &provider_;
        // An arbitrary value that has to come out unchanged at the prompt, where a test below
        // compares it with lastTag.
        setup.clientTag = 77;
        return setup;
    }

    LoopbackHttpServer origin_{&Answering};
    http_test::ScriptedProxyProvider provider_;
    http_test::RecordingPrompt prompt_;
    http_test::ScriptedAsyncPrompt async_prompt_;
    http_test::ProxyAuthCallbackDouble callback_;
};

// The entry leaves the scheme open (auto) but carries a user. The first attempt therefore goes out
// without credentials, the 407 names the schemes on offer, and the second attempt goes to the same
// port with NTLM. The entry's own credentials serve, so the prompt stays at zero calls.
TEST_F(ProxyRequestTest, NtlmWinsOverBasicAndTheSameSquidIsAskedAgainWithoutPrompt)
{
    if (!netloom::CurlSpeaksNtlm())
        GTEST_SKIP() << "this libcurl does not speak NTLM";
    SquidProxy squid(SquidProxy::kNtlmAndBasic);
    provider_.entries = {ProxyEntry(squid.port(), netloom::kProxyAuthAuto, "CORP\\bob", "pw")};
    netloom::HttpRequestSetup setup = ListSetup();
    setup.proxyPrompt = &prompt_;
    const RequestPtr request = Run(setup);
    EXPECT_EQ(request->result(), orx::sOk);
    EXPECT_EQ(request->response().StatusCode, 200) << squid.Log();
    EXPECT_EQ(prompt_.calls, 0);
    // Squid turns the unauthenticated attempts away itself, so the origin sees just the one that
    // passed.
    EXPECT_EQ(origin_.requests().size(), 1u);
    const std::string port = std::to_string(squid.port());
    EXPECT_TRUE(Has(Traced(), "httpcli\tReq " + IdOf(request) + ": using proxy: [\"127.0.0.1:" +
                                  port + "\", no auth]\n"));
    EXPECT_TRUE(Has(Traced(), "httpcli\tReq " + IdOf(request) + ": try next proxy: [\"127.0.0.1:" +
                                  port + "\", ntlm with authstr]\n"));
    // A proxy that worked is reported to the provider.
    EXPECT_EQ(provider_.updated, std::vector<std::uint16_t>{squid.port()});
    // Through a proxy the address is not the server's.
    EXPECT_TRUE(request->response().ServerAddress.empty());
}

// The same Basic proxy twice: first with a user in the entry, which answers the 407 without a
// prompt, then with a bare entry, where the credentials have to come from the prompt.
TEST_F(ProxyRequestTest, BasicWithAUserAsksTheSameSquidAgainAndWithoutOnePrompts)
{
    SquidProxy squid(SquidProxy::kBasic);
    {
        provider_.entries = {ProxyEntry(squid.port(), netloom::kProxyAuthAuto, "alice", "secret")};
        netloom::HttpRequestSetup setup = ListSetup();
        setup.proxyPrompt = &prompt_;
        const RequestPtr request = Run(setup);
        EXPECT_EQ(request->response().StatusCode, 200) << squid.Log();
        EXPECT_EQ(prompt_.calls, 0);
        EXPECT_TRUE(Has(Traced(), ": try next proxy: [\"127.0.0.1:" +
                                      std::to_string(squid.port()) + "\", basic with authstr]"));
    }
    {
        provider_.entries = {ProxyEntry(squid.port())};
        netloom::HttpRequestSetup setup = ListSetup();
        setup.proxyPrompt = &prompt_;
        const RequestPtr request = Run(setup);
        EXPECT_EQ(request->response().StatusCode, 200);
        // The count runs on from the first block, which left it at zero, so one call here belongs
        // to this request.
        EXPECT_EQ(prompt_.calls, 1);
        EXPECT_EQ(prompt_.lastTag, 77u);
        EXPECT_TRUE(Has(Traced(), "httpcli\tReq " + IdOf(request) + ": going to prompt user/pwd\n"));
    }
    EXPECT_EQ(origin_.requests().size(), 2u);
}

// The proxy of the first entry refuses with the headers of each case; the second answers. The
// first is asked again only when it offers a scheme, and its credentials never reach the second.
// (A proxy of the test's own cannot finish NTLM's handshake: that case only shows the retry.)
TEST_F(ProxyRequestTest, TheSchemeOfferedDecidesBetweenTheSameProxyAndTheNext)
{
    // second_attempt is the text that the second request to the first proxy must contain, or null
    // when there must be no second request. reaches_second tells whether the request has to end at
    // the second proxy.
    struct Case {
        std::vector<std::string> headers;
        const char* second_attempt;
        bool reaches_second;
    };
    // In order: NTLM is taken although Basic is offered too; header names and schemes match in
    // lower case; a longer header name that merely starts alike does not count; Negotiate is not a
    // scheme the request takes up; and a 407 without a header offers nothing. The last three go
    // straight to the second proxy.
    const Case cases[] = {
        {{"Proxy-Authenticate: NTLM", "Proxy-Authenticate: Basic realm=\"x\""},
         "Proxy-Authorization: NTLM ", false},
        {{"proxy-authenticate: basic realm=\"x\""}, kAliceBasic, true},
        {{"Proxy-Authenticate-Extra: Basic realm=\"x\""}, nullptr, true},
        {{"Proxy-Authenticate: Negotiate"}, nullptr, true},
        {{}, nullptr, true},
    };
    for (const Case& c : cases) {
        // The one case that stays with the first proxy is the NTLM one, so this skips it where
        // libcurl lacks NTLM and still runs the others.
        if (!c.reaches_second && !netloom::CurlSpeaksNtlm())
            continue;
        LoopbackHttpServer first(Refusing(c.headers));
        LoopbackHttpServer second(&Answering);
        provider_.entries = {ProxyEntry(first.port(), netloom::kProxyAuthAuto, "alice", "secret"),
                             ProxyEntry(second.port())};
        netloom::HttpRequestSetup setup = ListSetup();
        setup.proxyPrompt = &prompt_;
        // The prompt is set to fail, so it cannot supply new credentials once the entry's own are
        // refused, and the Basic case has to move on to the second proxy.
        prompt_.result = static_cast<orx::result_t>(0x80000040u);
        // The prompt double is shared by all cases and an earlier case may have raised its count,
        // so a case without a scheme is measured against the count at its start.
        const int prompts_before = prompt_.calls;
        const RequestPtr request = Run(setup);
        const std::vector<ReceivedRequest> asked = first.requests();
        ASSERT_FALSE(asked.empty());
        if (c.second_attempt) {
            // At least two, not exactly two, because NTLM's handshake may add rounds of its own.
            // The assert also guards the access to asked[1] below.
            ASSERT_GE(asked.size(), 2u) << c.second_attempt;
            EXPECT_TRUE(Has(asked[1].head, c.second_attempt)) << asked[1].head;
        } else {
            EXPECT_EQ(asked.size(), 1u);
            // No scheme: nobody is asked for credentials.
            EXPECT_EQ(prompt_.calls, prompts_before);
        }
        if (!c.reaches_second)
            continue;
        EXPECT_EQ(request->result(), orx::sOk);
        EXPECT_EQ(request->response().StatusCode, 200);
        ASSERT_EQ(second.requests().size(), 1u);
        // The second entry has no user. Credentials left over from the first proxy would show up
        // here as a header.
        EXPECT_FALSE(Has(second.requests()[0].head, "Proxy-Authorization"))
            << second.requests()[0].head;
        // A proxy gets the absolute URL as its target; a direct request would show "/page", as the
        // test of the empty host does.
        EXPECT_EQ(second.requests()[0].target, origin_.Url("/page"));
        EXPECT_TRUE(Has(Traced(), ": try next proxy: [\"127.0.0.1:" +
                                      std::to_string(second.port()) + "\", no auth]"));
    }
    // The second proxy answers with a page of its own instead of forwarding, so even the
    // successful cases never touch the origin.
    EXPECT_TRUE(origin_.requests().empty());
}

// HTTPS through a proxy: its refusal of the tunnel is a 407 like any other.
TEST_F(ProxyRequestTest, ATunnelTheProxyRefusedIsAskedForAgainWithCredentials)
{
    const netloom_test::Identity authority = netloom_test::MakeAuthority("Tunnel Test CA");
    const netloom_test::Identity issued = netloom_test::MakeIssued("127.0.0.1", authority);
    const http_test::ServerIdentity identity{issued.certificate_pem, issued.key_pem};
    LoopbackHttpServer secure(&Answering, &identity);
    SquidProxy squid(SquidProxy::kBasic);
    provider_.entries = {ProxyEntry(squid.port(), netloom::kProxyAuthAuto, "alice", "secret")};
    netloom::HttpRequestSetup setup = SetupFor(secure.Url("/secret"));
    setup.proxyProvider = &provider_;
    setup.caBlobs = {authority.certificate};
    const RequestPtr request = Run(setup);
    EXPECT_EQ(request->result(), orx::sOk);
    EXPECT_EQ(request->response().StatusCode, 200) << squid.Log();
    EXPECT_TRUE(Has(Traced(), ": try next proxy: [\"127.0.0.1:" + std::to_string(squid.port()) +
                                  "\", basic with authstr]"));
    // The refused attempt ended at the proxy before a tunnel existed, so the server sees the page
    // request once.
    EXPECT_EQ(secure.requests().size(), 1u);
}

// A proxy that cannot be reached gives no 407, so there is no scheme to weigh: the request goes to
// the next entry. When the last entry fails as well, the connection error becomes the result.
TEST_F(ProxyRequestTest, AnUnreachableProxyGivesWayToTheNextAndTwoEndTheRequest)
{
    LoopbackHttpServer second(&Answering);
    provider_.entries = {ProxyEntry(http_test::ClosedPort()), ProxyEntry(second.port())};
    const RequestPtr request = Run(ListSetup());
    EXPECT_EQ(request->result(), orx::sOk);
    EXPECT_EQ(request->response().StatusCode, 200);
    EXPECT_TRUE(Has(Traced(), "httpcli\tReq " + IdOf(request) + ": try next proxy: [\"127.0.0.1:" +
                                  std::to_string(second.port()) + "\", no auth]\n"));

    provider_.entries = {ProxyEntry(http_test::ClosedPort()), ProxyEntry(http_test::ClosedPort())};
    EXPECT_EQ(Run(ListSetup())->result(), netloom::eHttpConnectFailed);
}

// An entry without a host, and a request without any proxy, go to the server itself, whatever
// proxy the environment names.
TEST_F(ProxyRequestTest, AnEmptyHostIsADirectConnectionNotTheEnvironmentsProxy)
{
    // The trap would answer 200 as well, so the status alone does not show which way a request
    // went. The empty trap and the two requests at the origin do.
    LoopbackHttpServer trap(&Answering);
    const orx_test::ScopedEnvironment http_proxy("http_proxy",
                                                 ("http://127.0.0.1:" +
                                                  std::to_string(trap.port())).c_str());
    // If no_proxy named the loopback address, libcurl would pass the trap by on its own and the
    // test would prove nothing. libcurl reads both spellings, so both are overridden.
    const orx_test::ScopedEnvironment no_proxy("no_proxy", nullptr);
    const orx_test::ScopedEnvironment upper_no_proxy("NO_PROXY", nullptr);

    provider_.entries = {ProxyEntry(0)};
    const RequestPtr listed = Run(ListSetup());
    EXPECT_EQ(listed->response().StatusCode, 200);
    EXPECT_TRUE(Has(Traced(), "httpcli\tReq " + IdOf(listed) + ": using proxy: [empty]\n"));

    // This setup has no provider at all, the second way to end up without a proxy.
    const RequestPtr fixed = Run(SetupFor(origin_.Url("/page")));
    EXPECT_EQ(fixed->response().StatusCode, 200);
    // On a direct connection the peer is the server, so its address is filled in; through a proxy
    // it stays empty, as the first test checks.
    EXPECT_EQ(std::string(fixed->response().ServerAddress.c_str()), "127.0.0.1");

    EXPECT_TRUE(trap.requests().empty());
    ASSERT_EQ(origin_.requests().size(), 2u);
    EXPECT_EQ(origin_.requests()[0].target, "/page");
}

// A failing ResolveProxy is not fatal: the code goes to the trace and the request still gets its
// page. The odd timeout of 4321 shows that the request's own RequestTimeOut is what the provider
// is given.
TEST_F(ProxyRequestTest, AFailedResolveIsTracedAndTheRequestGoesOnWithWhatItGot)
{
    provider_.resolveResult = static_cast<orx::result_t>(0x80000040u);
    netloom::HttpRequestSetup setup = ListSetup();
    setup.params.RequestTimeOut = 4321;
    const RequestPtr request = Run(setup);
    EXPECT_EQ(request->response().StatusCode, 200);
    EXPECT_EQ(provider_.lastTimeout, 4321u);
    EXPECT_TRUE(Has(Traced(), "httpcli\tReq " + IdOf(request) +
                                  ": ResolveProxy failed: 0x80000040\n"));
}

// Both kinds of prompt are set and the asynchronous one is used: it is called once and the other
// not at all. Its credentials go to the proxy that refused, not to the next entry.
TEST_F(ProxyRequestTest, AnAsynchronousPromptsCredentialsRestartTheSameProxy)
{
    SquidProxy squid(SquidProxy::kBasic);
    provider_.entries = {ProxyEntry(squid.port())};
    netloom::HttpRequestSetup setup = ListSetup();
    setup.proxyPrompt = &prompt_;
    setup.asyncProxyPrompt = &async_prompt_;
    const RequestPtr request = Run(setup);
    EXPECT_EQ(request->response().StatusCode, 200) << squid.Log();
    EXPECT_EQ(async_prompt_.calls, 1);
    EXPECT_EQ(prompt_.calls, 0);
    // This trace line has its own opening and names the request in the middle, unlike the "Req
    // <id>: try next proxy" line of the other retries.
    EXPECT_TRUE(Has(Traced(), "httpcli\tProxy settings has been updated via async prompt, Req " +
                                  IdOf(request) + ": try next proxy: [\"127.0.0.1:" +
                                  std::to_string(squid.port()) + "\", basic with authstr]\n"));
}

// A cancelled prompt ends the request with the 407 it already has, and the second proxy is never
// asked. Another failure just means no credentials from here, so the next entry gets its turn.
TEST_F(ProxyRequestTest, AFailedAsynchronousPromptMovesOnUnlessItWasCancelled)
{
    for (const orx::result_t failure :
         {orx::eOperationCancelled, static_cast<orx::result_t>(0x80000040u)}) {
        LoopbackHttpServer first(Refusing({"Proxy-Authenticate: Basic realm=\"x\""}));
        LoopbackHttpServer second(&Answering);
        provider_.entries = {ProxyEntry(first.port()), ProxyEntry(second.port())};
        async_prompt_.answer = http_test::ScriptedAsyncPrompt::Answer::kFailure;
        async_prompt_.failure = failure;
        netloom::HttpRequestSetup setup = ListSetup();
        setup.asyncProxyPrompt = &async_prompt_;
        const RequestPtr request = Run(setup);
        // Holds for both failures: a 407 that was received is a completed exchange, so it shows in
        // the status code and not in the result.
        EXPECT_EQ(request->result(), orx::sOk);
        const std::string code = failure == orx::eOperationCancelled ? "80000051" : "80000040";
        // The message follows the id without a colon or space; the search text has to keep that
        // form to match.
        EXPECT_TRUE(Has(Traced(), "httpcli\tReq " + IdOf(request) +
                                      "Async prompt returns fail code : " + code + "\n"));
        if (failure == orx::eOperationCancelled) {
            EXPECT_EQ(request->response().StatusCode, 407);
            EXPECT_TRUE(second.requests().empty());
        } else {
            EXPECT_EQ(request->response().StatusCode, 200);
            EXPECT_EQ(second.requests().size(), 1u);
        }
    }
    // A prompt that fails at once counts as one that failed later.
    LoopbackHttpServer first(Refusing({"Proxy-Authenticate: Basic realm=\"x\""}));
    LoopbackHttpServer second(&Answering);
    provider_.entries = {ProxyEntry(first.port()), ProxyEntry(second.port())};
    // Here the start of the prompt itself reports the failure, so no later answer is waited for.
    async_prompt_.startResult = static_cast<orx::result_t>(0x80000040u);
    netloom::HttpRequestSetup setup = ListSetup();
    setup.asyncProxyPrompt = &async_prompt_;
    EXPECT_EQ(Run(setup)->response().StatusCode, 200);
    EXPECT_EQ(second.requests().size(), 1u);
}

TEST_F(ProxyRequestTest, CancellingDuringAPromptThatNeverAnswersEndsTheRequest)
{
    LoopbackHttpServer first(Refusing({"Proxy-Authenticate: Basic realm=\"x\""}));
    provider_.entries = {ProxyEntry(first.port())};
    async_prompt_.answer = http_test::ScriptedAsyncPrompt::Answer::kNever;
    netloom::HttpRequestSetup setup = ListSetup();
    setup.asyncProxyPrompt = &async_prompt_;
    // Made and started by hand, since the test has to act while the request is still waiting for
    // its prompt.
    const RequestPtr request = Make(setup);
    request->Start();
    ASSERT_TRUE(orx_test::PollUntil([&] { return async_prompt_.calls == 1; }));
    // The time-out shows that the request really is held up by the prompt; otherwise the cancel
    // below might meet a request that had already ended.
    EXPECT_EQ(request->WaitFor(100), orx::eOperationTimeout);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(request->Cancel(), orx::sOk);
    // The prompt never answers, so a Cancel that waited for it would hang; the generous limit
    // tells the two apart even on a slow machine.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    // The cancel is passed on to the prompt's own operation, exactly once.
    EXPECT_EQ(async_prompt_.cancels, 1);
    // A wait of zero succeeds, so the request had already ended when Cancel returned. The response
    // keeps the 407 that led to the prompt.
    EXPECT_EQ(request->WaitFor(0), orx::sOk);
    EXPECT_EQ(request->response().StatusCode, 407);
    EXPECT_EQ(owner_.live(), 0u);
}

// A proxy that keeps refusing the same credentials: the same ones from the prompt end the
// attempts at once, new ones from a prompt only a few times.
TEST_F(ProxyRequestTest, AProxyThatKeepsRefusingDoesNotKeepTheRequestGoing)
{
    SquidProxy squid(SquidProxy::kBasic);
    // The entry names Basic and a wrong password. The prompt then gives the same password again,
    // and the request stops after that single prompt instead of repeating a refused attempt.
    provider_.entries = {ProxyEntry(squid.port(), netloom::kProxyAuthBasic, "alice", "wrong")};
    {
        prompt_.answerPassword = "wrong";
        netloom::HttpRequestSetup setup = ListSetup();
        setup.proxyPrompt = &prompt_;
        const RequestPtr request = Run(setup);
        EXPECT_EQ(request->result(), orx::sOk);
        EXPECT_EQ(request->response().StatusCode, 407);
        EXPECT_EQ(prompt_.calls, 1);
    }
    {
        // Each password differs from the one before, so the check for repeated credentials never
        // applies and kMaxPromptsPerProxy has to end the attempts.
        async_prompt_.passwords = {"w1", "w2", "w3", "w4", "w5", "w6"};
        netloom::HttpRequestSetup setup = ListSetup();
        setup.asyncProxyPrompt = &async_prompt_;
        const RequestPtr request = Run(setup);
        EXPECT_EQ(request->response().StatusCode, 407);
        EXPECT_EQ(async_prompt_.calls, static_cast<int>(netloom::kMaxPromptsPerProxy));
    }
    EXPECT_TRUE(origin_.requests().empty());
}

// Squid refuses every NTLM user but alice; the prompt keeps naming bob. Each round of NTLM's
// handshake that libcurl answers on its own counts against the request's bound, as the
// module's own retries through the list's proxies do: no more requests reach the proxy.
TEST_F(ProxyRequestTest, LibcurlsOwnAuthenticationRoundsCountAgainstTheAttemptBound)
{
    if (!netloom::CurlSpeaksNtlm())
        GTEST_SKIP() << "this libcurl does not speak NTLM";
    SquidProxy squid(SquidProxy::kNtlm | SquidProxy::kOnlyAlice);
    // Eight entries for the same port give the request somewhere to go after each refusal, so that
    // the bound on attempts ends it and not the end of the list.
    provider_.entries.assign(8, ProxyEntry(squid.port()));
    prompt_.answerType = netloom::kProxyAuthNtlm;
    prompt_.answerUser = "bob";
    prompt_.answerPassword = "pw";
    netloom::HttpRequestSetup setup = ListSetup();
    setup.proxyPrompt = &prompt_;
    const RequestPtr request = Run(setup);
    EXPECT_EQ(request->result(), orx::sOk);
    EXPECT_EQ(request->response().StatusCode, 407);
    // libcurl traces each request it sends, including the handshake rounds it answers by itself,
    // which the module's "try next proxy" lines do not show. Counting these lines therefore gives
    // the true number sent to the proxy.
    const std::string sent = "httpcli\tReq " + IdOf(request) + " CURL: GET " + origin_.Url("/page");
    std::size_t requests = 0;
    // Each search starts one past the last hit, so the same line is not counted twice.
    for (std::size_t at = Traced().find(sent); at != std::string::npos;
         at = Traced().find(sent, at + 1))
        ++requests;
    // More than one shows that retries took place; without it, a request that gave up at once
    // would pass the upper bound too.
    EXPECT_GT(requests, 1u);
    EXPECT_LE(requests, netloom::kMaxProxyAttempts);
    EXPECT_TRUE(Has(Traced(), "httpcli\tReq " + IdOf(request) +
                                  ": no more authentication rounds after " +
                                  std::to_string(netloom::kMaxProxyAttempts)))
        << Traced();
    EXPECT_TRUE(origin_.requests().empty());
}

TEST_F(ProxyRequestTest, TheFixedProxysCallbackDecidesOnEveryRefusal)
{
    // The proxy comes from the owner here, not from a provider's list, so the callback is asked
    // about a refusal instead of a prompt. With the double's preset answer the request ends: one
    // call, and the 407 stands.
    LoopbackHttpServer proxy(&AskingForAlice);
    owner_.fixedProxy.Host = orx::string8_t("127.0.0.1");
    owner_.fixedProxy.Port = proxy.port();
    owner_.proxyAuthCallback = &callback_;
    {
        const RequestPtr request = Run(SetupFor(origin_.Url("/page")));
        EXPECT_EQ(request->result(), orx::sOk);
        EXPECT_EQ(request->response().StatusCode, 407);
        EXPECT_EQ(callback_.calls, 1);
        EXPECT_EQ(callback_.lastStatus, 407);
        EXPECT_TRUE(Has(Traced(), ": using proxy: [\"127.0.0.1:" + std::to_string(proxy.port()) +
                                      "\", no auth]"));
    }
    {
        // An answer of 0 asks for another attempt, with the user and password that the callback
        // supplies.
        callback_.answer = 0;
        callback_.user = "alice";
        callback_.password = "secret";
        const RequestPtr request = Run(SetupFor(origin_.Url("/page")));
        EXPECT_EQ(request->response().StatusCode, 200);
        // A retry of the fixed proxy is traced as "try specified proxy", apart from the "try next
        // proxy" of the list.
        EXPECT_TRUE(Has(Traced(), "httpcli\tReq " + IdOf(request) +
                                      ": try specified proxy: [\"127.0.0.1:" +
                                      std::to_string(proxy.port()) + "\", basic with authstr]\n"));
    }
    // A callback that always says "again" still ends.
    LoopbackHttpServer refusing(Refusing({"Proxy-Authenticate: Basic realm=\"x\""}));
    owner_.fixedProxy.Port = refusing.port();
    const RequestPtr request = Run(SetupFor(origin_.Url("/page")));
    EXPECT_EQ(request->response().StatusCode, 407);
    // An exact count: the first attempt, made before the callback was asked, is included in
    // kMaxProxyAttempts.
    EXPECT_EQ(refusing.requests().size(), static_cast<std::size_t>(netloom::kMaxProxyAttempts));
    EXPECT_TRUE(origin_.requests().empty());
    // callback_ is a member of this fixture and is destroyed before the base fixture's state, so
    // the owner must not keep a pointer to it.
    owner_.proxyAuthCallback = nullptr;
}

}  // namespace

namespace {

// NTLM where libcurl cannot do it fails with a clear error, first or after a proxy offered it.
TEST_F(ProxyRequestTest, WithoutNtlmInLibcurlAnNtlmProxyFailsClearly)
{
    // The flag holds for the whole process, so it has to be cleared again before other tests run.
    g_curl_without_ntlm = true;
    LoopbackHttpServer proxy(Refusing({"Proxy-Authenticate: NTLM"}));
    // An entry that names NTLM outright is known to be impossible before anything is sent, so
    // making the request already throws.
    provider_.entries = {ProxyEntry(proxy.port(), netloom::kProxyAuthNtlm, "bob", "pw")};
    try {
        Make(ListSetup());
        ADD_FAILURE() << "made";
    } catch (const netloom::NtlmUnavailableException& unavailable) {
        EXPECT_EQ(unavailable.GetResult(), orx::eNotSupported);
    }

    // With auto, the need for NTLM comes to light only in the proxy's 407. The request can be made
    // and sent, and the same error arrives as its result instead of as an exception.
    provider_.entries = {ProxyEntry(proxy.port(), netloom::kProxyAuthAuto, "bob", "pw")};
    const RequestPtr request = Run(ListSetup());
    g_curl_without_ntlm = false;
    EXPECT_EQ(request->result(), orx::eNotSupported);
    EXPECT_TRUE(Has(Traced(), "NTLM proxy authentication is not available in this libcurl"));
    // One request in all: the first setup never got as far as sending, and the second is not
    // retried once NTLM turns out to be needed.
    EXPECT_EQ(proxy.requests().size(), 1u);
}

}  // namespace
