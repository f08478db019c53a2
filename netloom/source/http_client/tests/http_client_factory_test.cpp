// Both client factories through the built module: what they take from the locator, the tags
// and proxy settings their clients get, and how long their parts live.
#include <gtest/gtest.h>

#include <string>

#include "loopback_http_server.h"
#include "module_client_fixture.h"
#include "netloom/iproxy_provider.h"
#include "orx/ishutdown.h"
#include "orx/meta_info.h"
#include "proxy_doubles.h"
#include "proxy_replies.h"
#include "sdk_proxy_provider_stand_in.h"

namespace {

using http_test::ClientPtr;
using http_test::FactoryPtr;
using http_test::LoopbackHttpServer;
using http_test::ReceivedRequest;
using http_test::Reply;
using http_test::Respond;

using http_test::AskingForAlice;
using http_test::Answering;
using http_test::Has;

// Tests put their doubles into services_.locator before they call Factory, then send real requests
// over loopback through the clients they get. What happened is read from the response, the
// doubles' counters, the servers' request lists and the trace. The doubles are members, so they
// outlive the factories and clients that test bodies hold in local variables.
class HttpClientFactoryTest : public http_test::ModuleClientTest {
protected:
    // A fatal failure here keeps the test body from running. No factory is made yet, since each
    // test has to fill the locator first.
    void SetUp() override { ASSERT_TRUE(module_.loaded()) << module_.error(); }

    // Sends a GET with default parameters, so no time-out bounds it. A caller that passes no
    // response checks only the result code.
    orx::result_t Get(const ClientPtr& client, const std::string& url,
                      netloom::HttpResponseParams* response = nullptr)
    {
        return client->Execute(http_test::Wide(url), netloom::HttpRequestParams(), netloom::kHttpGet, nullptr, nullptr, response);
    }

    // The servers that play proxies answer by themselves, so origin_ sees a request only when it
    // went direct: one in the test of the proxy that is passed over, none in the test of the
    // shared proxy.
    LoopbackHttpServer origin_{&Answering};
    http_test::ScriptedProxyProvider provider_;
    http_test::RecordingPrompt prompt_;
    http_test::ScriptedAsyncPrompt async_prompt_;
    http_test::ProxyAuthCallbackDouble callback_;
};

// The prompt is asked only after the proxy refused a request without credentials, and the tag it
// then receives tells which client asked.
TEST_F(HttpClientFactoryTest, ClientsPassTheirTagToThePrompt)
{
    LoopbackHttpServer proxy(&AskingForAlice);
    provider_.entries = {http_test::ProxyEntry(proxy.port(), netloom::kProxyAuthBasic)};
    services_.locator.Provide(netloom::IProxySettingsProvider::interface_id, &provider_);
    services_.locator.Provide(netloom::IProxyAuthPrompt::interface_id, &prompt_);
    const FactoryPtr factory = Factory(netloom::kHttpClientFactoryClassId);
    ASSERT_TRUE(factory);
    netloom::HttpResponseParams response;
    EXPECT_EQ(Get(ClientOf(factory), origin_.Url("/"), &response), orx::sOk);
    EXPECT_EQ(response.StatusCode, 200);
    // ClientOf names no tag, so its clients carry the factory's fixed one.
    EXPECT_EQ(prompt_.lastTag, 0x5284BBC5u);

    // The tagged interface is taken from the same factory object, so both clients work with the
    // same provider and prompt.
    orx::objptr_t<netloom::ITaggedHttpClientFactory> tagged;
    ASSERT_EQ(factory->QueryInterface(netloom::ITaggedHttpClientFactory::interface_id,
                                      reinterpret_cast<void**>(tagged.Ref())),
              orx::sOk);
    ClientPtr client;
    ASSERT_EQ(tagged->CreateClient(7, client.Ref()), orx::sOk);
    EXPECT_EQ(Get(client, origin_.Url("/"), &response), orx::sOk);
    EXPECT_EQ(prompt_.lastTag, 7u);
    // One question for each of the two requests: the second client asks anew although the first
    // one's credentials had been accepted.
    EXPECT_EQ(prompt_.calls, 2);
}

TEST_F(HttpClientFactoryTest, EachFactoryAnswersItsOwnInterfaces)
{
    services_.locator.Provide(netloom::IProxySettingsProvider::interface_id, &provider_);
    for (const orx::clsid_t class_id :
         {netloom::kHttpClientFactoryClassId, netloom::kHttpClientFactoryWithSettingsClassId}) {
        const FactoryPtr factory = Factory(class_id);
        ASSERT_TRUE(factory);
        // Starts as a non-null pointer, so that the check for nullptr below proves that a refused
        // query clears its output.
        void* other = &services_;
        const orx::result_t tagged =
            factory->QueryInterface(netloom::ITaggedHttpClientFactory::interface_id, &other);
        if (class_id == netloom::kHttpClientFactoryClassId) {
            EXPECT_EQ(tagged, orx::sOk);
            // The successful query handed out a reference in a raw pointer, which no smart pointer
            // gives back; without this call the factory would never be freed.
            static_cast<orx::IObject*>(other)->Release();
        } else {
            EXPECT_EQ(tagged, orx::eNoInterface);
            EXPECT_EQ(other, nullptr);
        }
        // Both kinds of factory can be shut down, even when no client was ever made.
        orx::objptr_t<orx::IShutdown> shutdown;
        ASSERT_EQ(factory->QueryInterface(orx::IShutdown::interface_id,
                                          reinterpret_cast<void**>(shutdown.Ref())),
                  orx::sOk);
        EXPECT_EQ(shutdown->Shutdown(), orx::sOk);
    }
}

TEST_F(HttpClientFactoryTest, WithoutPromptsInTheLocatorAListedProxyThatRefusesIsPassedOver)
{
    LoopbackHttpServer refusing(&AskingForAlice);
    // The refusing proxy comes first and the entry with port 0 second. With nobody to ask for
    // credentials, the client drops the first entry and takes the direct route, so the caller sees
    // the origin's 200 and not the proxy's 407.
    provider_.entries = {http_test::ProxyEntry(refusing.port()), http_test::ProxyEntry(0)};
    services_.locator.Provide(netloom::IProxySettingsProvider::interface_id, &provider_);
    const FactoryPtr factory = Factory(netloom::kHttpClientFactoryClassId);
    ASSERT_TRUE(factory);
    netloom::HttpResponseParams response;
    EXPECT_EQ(Get(ClientOf(factory), origin_.Url("/"), &response), orx::sOk);
    EXPECT_EQ(response.StatusCode, 200);
    EXPECT_EQ(origin_.requests().size(), 1u);
}

// The SDK's provider behind the adapter is both the provider and the synchronous prompt; an
// asynchronous prompt of the locator is not used then.
TEST_F(HttpClientFactoryTest, TheSdksProviderServesAsProviderAndPrompt)
{
    LoopbackHttpServer proxy(&AskingForAlice);
    // Declared before the factory, so it is destroyed after the factory that uses it.
    netloom_test::SdkProxyProviderStandIn sdk(&services_.allocator, &services_.tracer);
    sdk.Configure(u"127.0.0.1", proxy.port(), u"alice", u"wrong", netloom::kProxyAuthBasic);
    services_.locator.Provide(netloom::IProxyProvider::interface_id,
                              static_cast<netloom::IProxyProvider*>(&sdk));
    // Offered only to show that it is left alone: its call count must stay 0 although the proxy
    // refuses.
    services_.locator.Provide(netloom::IAsyncProxyAuthPrompt::interface_id, &async_prompt_);
    const FactoryPtr factory = Factory(netloom::kHttpClientFactoryClassId);
    ASSERT_TRUE(factory);
    netloom::HttpResponseParams response;
    EXPECT_EQ(Get(ClientOf(factory), origin_.Url("/"), &response), orx::sOk);
    // The prompt answered the same refused credentials once: the request ends there.
    EXPECT_EQ(response.StatusCode, 407);
    // The refusal is reported to the provider once, not once for every attempt.
    EXPECT_EQ(sdk.auth_failed_events(), 1);
    EXPECT_EQ(async_prompt_.calls, 0);

    // The factory stays the same, so a 200 now shows that the provider's credentials are read
    // again for a new client and not kept from the time the factory was made.
    sdk.Configure(u"127.0.0.1", proxy.port(), u"alice", u"secret", netloom::kProxyAuthBasic);
    EXPECT_EQ(Get(ClientOf(factory), origin_.Url("/"), &response), orx::sOk);
    EXPECT_EQ(response.StatusCode, 200);
}

TEST_F(HttpClientFactoryTest, WithNeitherProviderTheFactoryCannotBeMade)
{
    services_.locator.Fail(netloom::IProxySettingsProvider::interface_id, orx::eNotFound);
    // The code set for this second interface is the one that CreateInstance has to return and
    // trace.
    services_.locator.Fail(netloom::IProxyProvider::interface_id,
                           static_cast<orx::result_t>(0x8000004Du));
    // Goes through the class object itself, because the result code of the failed creation is what
    // the test looks at.
    orx::objptr_t<orx::IObjectFactory> classes =
        orx_test::FactoryOf(module_, netloom::kHttpClientFactoryClassId, &services_.locator);
    ASSERT_TRUE(classes);
    void* out = nullptr;
    EXPECT_EQ(classes->CreateInstance(&services_.locator, netloom::IHttpClientFactory::interface_id,
                                      &out),
              static_cast<orx::result_t>(0x8000004Du));
    EXPECT_EQ(out, nullptr);
    // The trace writes the code in hexadecimal without a prefix: 0x8000004D becomes 8000004d.
    EXPECT_TRUE(Has(Traced(), "Failed to construct object; result = 8000004d\n"));
}

TEST_F(HttpClientFactoryTest, AClientKeepsTheEngineRunningAfterItsFactoryWent)
{
    services_.locator.Provide(netloom::IProxySettingsProvider::interface_id, &provider_);
    FactoryPtr factory = Factory(netloom::kHttpClientFactoryClassId);
    ASSERT_TRUE(factory);
    const ClientPtr client = ClientOf(factory);
    // Drops the test's only reference to the factory. The request below can end only if the client
    // itself holds on to what runs its transfers.
    factory = nullptr;
    netloom::HttpResponseParams response;
    EXPECT_EQ(Get(client, origin_.Url("/"), &response), orx::sOk);
    EXPECT_EQ(response.StatusCode, 200);
}

// The factory's proxy is the clients' until a client has its own; each keeps copies of the
// credentials, so the caller may change or free its object at once.
TEST_F(HttpClientFactoryTest, TheSharedProxyReachesEveryClientAsACopy)
{
    // This kind of factory needs no provider in the locator; its proxy comes from
    // SetProxySettings.
    const FactoryPtr factory = Factory(netloom::kHttpClientFactoryWithSettingsClassId);
    ASSERT_TRUE(factory);
    LoopbackHttpServer proxy(&AskingForAlice);
    // The test stays the owner: the reference built below does not free the object, and the test
    // deletes it itself further down.
    auto* credentials = new netloom::HttpProxyBasicAuthorization;
    credentials->UserName = orx::string8_t("alice");
    credentials->Password = orx::string8_t("secret");
    netloom::HttpProxySettings settings;
    settings.Host = orx::string8_t("127.0.0.1");
    settings.Port = proxy.port();
    settings.AuthorizationSettings = netloom::SerObjectRef<netloom::HttpAuthorizationSettings>(
        credentials, orx::DescriptorOf<netloom::HttpProxyBasicAuthorization>(), nullptr);
    EXPECT_EQ(factory->SetProxySettings(settings), orx::sOk);
    // Had the factory kept the pointer, the password read back below would be this one and the
    // proxy would refuse the request.
    credentials->Password = orx::string8_t("changed by its owner");

    const ClientPtr client = ClientOf(factory);
    netloom::HttpProxySettings read;
    // sFalse says that the settings are the factory's; once the client has its own, the same call
    // returns sOk.
    EXPECT_EQ(client->GetProxySettings(read), orx::sFalse);
    EXPECT_EQ(http_test::Narrow(read.Host), "127.0.0.1");
    EXPECT_EQ(read.Port, proxy.port());
    ASSERT_FALSE(read.AuthorizationSettings.empty());
    EXPECT_NE(read.AuthorizationSettings.get(), credentials);
    EXPECT_EQ(http_test::Narrow(static_cast<netloom::HttpProxyBasicAuthorization*>(
                                    read.AuthorizationSettings.get())
                                    ->Password),
              "secret");
    // What GetProxySettings hands out is a copy that belongs to the caller, who has to destroy it
    // explicitly.
    read.AuthorizationSettings.DestroyObject();
    // The owner may free its object at once.
    delete credentials;

    netloom::HttpResponseParams response;
    EXPECT_EQ(Get(client, origin_.Url("/"), &response), orx::sOk);
    EXPECT_EQ(response.StatusCode, 200);
    EXPECT_TRUE(Has(Traced(), ": using proxy: [\"127.0.0.1:" + std::to_string(proxy.port()) +
                                  "\", basic with authstr]"));
    // A single request means that the credentials went along at once; waiting for a 407 first
    // would have made it two.
    ASSERT_EQ(proxy.requests().size(), 1u);
    EXPECT_TRUE(origin_.requests().empty());

    // A later change of the factory's is seen; the client's own then wins.
    netloom::HttpProxySettings later;
    // Nothing is sent to this address; it only has to differ from the first so that the change
    // shows when read back.
    later.Host = orx::string8_t("127.0.0.2");
    later.Port = 3128;
    EXPECT_EQ(factory->SetProxySettings(later), orx::sOk);
    EXPECT_EQ(client->GetProxySettings(read), orx::sFalse);
    EXPECT_EQ(http_test::Narrow(read.Host), "127.0.0.2");
    EXPECT_EQ(read.Port, 3128u);
    netloom::HttpProxySettings own;
    own.Host = orx::string8_t("127.0.0.1");
    own.Port = 1;
    EXPECT_EQ(client->SetProxySettings(own), orx::sOk);
    // Setting equal values again is still sOk, so callers need not compare first.
    EXPECT_EQ(client->SetProxySettings(own), orx::sOk);
    EXPECT_EQ(client->GetProxySettings(read), orx::sOk);
    EXPECT_EQ(read.Port, 1u);
}

TEST_F(HttpClientFactoryTest, TheSharedCallbackAnswersTheFixedProxysRefusals)
{
    const FactoryPtr factory = Factory(netloom::kHttpClientFactoryWithSettingsClassId);
    ASSERT_TRUE(factory);
    LoopbackHttpServer proxy(&AskingForAlice);
    // Carries no credentials, so the proxy's refusal has to go to the callback.
    netloom::HttpProxySettings settings;
    settings.Host = orx::string8_t("127.0.0.1");
    settings.Port = proxy.port();
    EXPECT_EQ(factory->SetProxySettings(settings), orx::sOk);
    EXPECT_EQ(factory->SetProxyAuthCallback(&callback_), orx::sOk);
    const ClientPtr client = ClientOf(factory);
    netloom::HttpResponseParams response;
    EXPECT_EQ(Get(client, origin_.Url("/"), &response), orx::sOk);
    EXPECT_EQ(response.StatusCode, 407);
    // The double gives no credentials yet, so the 407 reaches the caller after one question.
    EXPECT_EQ(callback_.calls, 1);
    // The factory's callback is told which client made the request, not which factory it was set
    // on.
    EXPECT_EQ(callback_.lastClient, client.get());

    // With answer 0 the double's user and password are used, and the request is repeated until it
    // gives 200.
    callback_.answer = 0;
    callback_.user = "alice";
    callback_.password = "secret";
    EXPECT_EQ(Get(client, origin_.Url("/"), &response), orx::sOk);
    EXPECT_EQ(response.StatusCode, 200);

    // The client's own callback, even none, replaces the factory's.
    EXPECT_EQ(client->SetProxyAuthCallback(nullptr), orx::sOk);
    EXPECT_EQ(Get(client, origin_.Url("/"), &response), orx::sOk);
    EXPECT_EQ(response.StatusCode, 407);
    // Still 2 after three requests: the last one went without asking, since the client's null
    // callback hides the factory's.
    EXPECT_EQ(callback_.calls, 2);
    EXPECT_EQ(factory->SetProxyAuthCallback(nullptr), orx::sOk);
}

}  // namespace
