// The engine's proxy provider as the network module finds it in the engine's locator: the proxy
// that ZAF_SetProxySettings configured, the proxy events and the wiping of password copies.
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "orx/objptr.h"
#include "orx_test/counting_allocator.h"
#include "orx_test/expectations.h"
#include "zafsdk/source/proxy_provider.h"

namespace {

using zafsdk::IProxyConnectionEvents;
using zafsdk::IProxyProvider;
using zafsdk::ProxyEntry;
using zafsdk_test::ClearTrace;
using zafsdk_test::Traced;

// What a callback learned of an event, copied out while the callback runs, so no test reads an
// event handle afterwards.
struct SeenEvent {
    _zaf_event_code_t code;
    std::string message;
    _zaf_event_severity_t severity;
};

// Collects events for the tests. The static Callback finds its recorder through user_data, and the
// mutex guards the list on both the writing and the reading side.
struct EventRecorder {
    static void Callback(_zaf_engine_t, _zaf_event_t event, void* user_data)
    {
        auto& self = *static_cast<EventRecorder*>(user_data);
        const char* message = ZAF_GetEventMessage(event);
        std::lock_guard<std::mutex> guard(self.mutex);
        // A null message is recorded as "<null>", because a std::string must not be built from a
        // null pointer; a test that compares the message then fails with a readable text.
        self.events.push_back(
            {ZAF_GetEventCode(event), message ? message : "<null>", ZAF_GetEventSeverity(event)});
    }
    std::vector<SeenEvent> Events()
    {
        // The copy is made under the lock, so a test can index the result while further events
        // arrive.
        std::lock_guard<std::mutex> guard(mutex);
        return events;
    }
    std::mutex mutex;
    std::vector<SeenEvent> events;
};

// Copies into a standard string, which the test macros can compare with a u"" literal and print.
std::u16string Text(const orx::string_t& text) { return std::u16string(text.view()); }

class ProxyProviderTest : public zafsdk_test::EngineTest {
protected:
    void SetUp() override
    {
        // The base goes first: engine() and handle, used below, come from it.
        EngineTest::SetUp();
        ASSERT_EQ(engine().locator()->GetInterface(IProxyProvider::interface_id, 0,
                                                   reinterpret_cast<void**>(provider.Ref())),
                  orx::sOk);
        ASSERT_EQ(ZAF_SetEventCallback(handle, &EventRecorder::Callback, &recorder), ZAF_S_OK);
    }
    void TearDown() override
    {
        // Members are destroyed only after TearDown, so without this reset the test would still
        // hold its reference to the provider while the base takes the engine down.
        provider.reset();
        EngineTest::TearDown();
    }

    // Asks for the default target with a fresh list and checks the result code. The entries are
    // returned after a failure too, so a test can also see that a refused call added nothing.
    std::vector<ProxyEntry> Resolve(std::uint32_t mask, orx::result_t expected = orx::sOk)
    {
        orx::vector_t<ProxyEntry> list;
        const netloom::ProxyTarget target;
        EXPECT_EQ(provider->ResolveProxy(target, mask, &list), expected);
        return std::vector<ProxyEntry>(list.begin(), list.end());
    }

    orx::objptr_t<IProxyProvider> provider;
    // Registered with the engine by address in SetUp. As a fixture member it lives until after
    // TearDown.
    EventRecorder recorder;
};

TEST_F(ProxyProviderTest, NothingBeforeAnySettingThenTheConfiguredProxy)
{
    // Having no proxy is not an error: Resolve also expects sOk here, with an empty list.
    EXPECT_TRUE(Resolve(1).empty());
    ASSERT_EQ(ZAF_SetProxySettings(handle, "proxy.example.com", 3128, nullptr, nullptr,
                                   ZAF_PROXY_AUTH_AUTO),
              ZAF_S_OK);
    const std::vector<ProxyEntry> found = Resolve(1);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(Text(found[0].host), u"proxy.example.com");
    EXPECT_EQ(found[0].port, 3128);
    // The null login and password given above come back as empty texts.
    EXPECT_EQ(Text(found[0].userName), u"");
    EXPECT_EQ(Text(found[0].password), u"");
    // ZAF_PROXY_AUTH_AUTO arrives as 0, and the entry's proxy type 1 is the one that mask 1 asks
    // for.
    EXPECT_EQ(found[0].authType, 0u);
    EXPECT_EQ(found[0].proxyType, 1u);
    EXPECT_TRUE(recorder.Events().empty());
}

TEST_F(ProxyProviderTest, ResolvingAppendsToWhatTheListHolds)
{
    ASSERT_EQ(ZAF_SetProxySettings(handle, "p", 1, "u", "w", ZAF_PROXY_AUTH_BASIC), ZAF_S_OK);
    orx::vector_t<ProxyEntry> list;
    // An entry put in beforehand shows whether the provider clears the list: afterwards this one
    // must be at index 0 and the configured proxy at index 1.
    list.emplace_back();
    list.back().host.assign(u"earlier", 7);
    EXPECT_EQ(provider->ResolveProxy(netloom::ProxyTarget(), 1, &list), orx::sOk);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(Text(list[0].host), u"earlier");
    EXPECT_EQ(Text(list[1].host), u"p");
    EXPECT_EQ(provider->ResolveProxy(netloom::ProxyTarget(), 1, nullptr), orx::eInvalidArg);
}

TEST_F(ProxyProviderTest, ProxyTypeOutsideTheMaskIsRefusedUnlessAuthenticationIsAutomatic)
{
    ASSERT_EQ(ZAF_SetProxySettings(handle, "proxy.example.com", 3128, "user", "secret",
                                   ZAF_PROXY_AUTH_BASIC),
              ZAF_S_OK);
    // Drops earlier traces, so the message looked for below must come from this refusal.
    ClearTrace();
    // The configured proxy has type 1 and the mask is 2, so they share no bit: the call fails and
    // the list stays empty.
    EXPECT_TRUE(Resolve(2, orx::eUnexpected).empty());
    EXPECT_TRUE(Traced("ResolveProxy: supported proxy types 2 not contain proxy type 1"));

    ASSERT_EQ(ZAF_SetProxySettings(handle, "proxy.example.com", 3128, "user", "secret",
                                   ZAF_PROXY_AUTH_AUTO),
              ZAF_S_OK);
    // The same mask 2 now gives the proxy with its credentials; the authentication setting is all
    // that changed.
    const std::vector<ProxyEntry> found = Resolve(2);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(Text(found[0].userName), u"user");
    EXPECT_EQ(Text(found[0].password), u"secret");
}

TEST_F(ProxyProviderTest, PromptRaisesOneAuthorizationEventAndHandsBackTheStoredCredentials)
{
    ASSERT_EQ(ZAF_SetProxySettings(handle, "proxy.example.com", 8080, "stored-user",
                                   "stored-password", ZAF_PROXY_AUTH_NTLM),
              ZAF_S_OK);
    // Filled with values unlike the stored ones, so that the checks below show the host, port,
    // credentials and authentication type being overwritten. The proxy type is 1 before and after.
    ProxyEntry asked;
    asked.host.assign(u"other.example.com", 17);
    asked.port = 1;
    asked.userName.assign(u"other-user", 10);
    asked.password.assign(u"other-password", 14);
    asked.authType = 1;
    asked.proxyType = 1;
    EXPECT_EQ(provider->PromptProxyAuth(&asked), orx::sOk);
    EXPECT_EQ(Text(asked.host), u"proxy.example.com");
    EXPECT_EQ(asked.port, 8080);
    EXPECT_EQ(Text(asked.userName), u"stored-user");
    EXPECT_EQ(Text(asked.password), u"stored-password");
    // ZAF_PROXY_AUTH_NTLM arrives as 2, in place of the 1 that the caller had put in.
    EXPECT_EQ(asked.authType, 2u);
    EXPECT_EQ(asked.proxyType, 1u);
    // Copied before the call with a null entry below, so the count of one belongs to the first
    // prompt alone.
    const std::vector<SeenEvent> events = recorder.Events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].code, PROXY_AUTHORIZATION_FAILED);
    EXPECT_EQ(events[0].message, "Proxy authorization failed");
    EXPECT_EQ(events[0].severity, SEVERITY_ERROR);
    EXPECT_EQ(provider->PromptProxyAuth(nullptr), orx::eInvalidArg);
}

// Before any setting the entry gets the empty record: the network module retries with nothing.
TEST_F(ProxyProviderTest, PromptBeforeAnySettingHandsBackTheEmptyRecord)
{
    ProxyEntry asked;
    asked.host.assign(u"other.example.com", 17);
    asked.password.assign(u"other-password", 14);
    EXPECT_EQ(provider->PromptProxyAuth(&asked), orx::sOk);
    EXPECT_EQ(Text(asked.host), u"");
    EXPECT_EQ(Text(asked.password), u"");
    // The authorization event is raised even though no proxy has been set.
    EXPECT_EQ(recorder.Events().size(), 1u);
}

TEST_F(ProxyProviderTest, LaterSettingsReplaceTheProxyAndAFailedOneChangesNothing)
{
    ASSERT_EQ(ZAF_SetProxySettings(handle, "first", 1, "login", "password",
                                   ZAF_PROXY_AUTH_BASIC),
              ZAF_S_OK);
    // A null login clears the stored one.
    ASSERT_EQ(ZAF_SetProxySettings(handle, "second", 2, nullptr, "password",
                                   ZAF_PROXY_AUTH_BASIC),
              ZAF_S_OK);
    std::vector<ProxyEntry> found = Resolve(1);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(Text(found[0].host), u"second");
    EXPECT_EQ(Text(found[0].userName), u"");

    // The tests here show automatic, basic and NTLM arriving as 0, 1 and 2, so 3 lies just past
    // the known values. The cast is needed to pass it through the enum parameter.
    EXPECT_EQ(ZAF_SetProxySettings(handle, "third", 3, "x", "y",
                                   static_cast<_zaf_proxy_auth_t>(3)),
              ZAF_E_BAD_PARAMETER);
    EXPECT_EQ(ZAF_SetProxySettings(handle, "", 3, "x", "y", ZAF_PROXY_AUTH_AUTO),
              ZAF_E_BAD_PARAMETER);
    EXPECT_EQ(ZAF_SetProxySettings(handle, nullptr, 3, "x", "y", ZAF_PROXY_AUTH_AUTO),
              ZAF_E_BAD_PARAMETER);
    // After three refused calls the second setting must still stand whole: its host, port 2 and
    // basic authentication as 1. A call that stored fields before checking them would show "third"
    // or port 3.
    found = Resolve(1);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(Text(found[0].host), u"second");
    EXPECT_EQ(found[0].port, 2);
    EXPECT_EQ(found[0].authType, 1u);
}

TEST_F(ProxyProviderTest, ConnectionEventsInterfaceRaisesTheConnectionEvent)
{
    orx::objptr_t<IProxyConnectionEvents> events;
    // The events interface belongs to the same object as the provider, so it is reached by a query
    // on it and not through the locator.
    ASSERT_EQ(provider->QueryInterface(IProxyConnectionEvents::interface_id,
                                       reinterpret_cast<void**>(events.Ref())),
              orx::sOk);
    EXPECT_EQ(events->StoreFailedConnect(), orx::sOk);
    const std::vector<SeenEvent> seen = recorder.Events();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].code, PROXY_CONNECTION_FAILED);
    EXPECT_EQ(seen[0].message, "Proxy connection failed");
    EXPECT_EQ(seen[0].severity, SEVERITY_ERROR);

    orx::objptr_t<orx::IObject> same;
    // Interface id 0 asks for the plain IObject. Queried through the events interface, it must
    // give the very pointer that the provider converts to, which is how callers can tell that both
    // are one object.
    ASSERT_EQ(events->QueryInterface(0, reinterpret_cast<void**>(same.Ref())), orx::sOk);
    EXPECT_EQ(same.get(), static_cast<orx::IObject*>(provider.get()));
    void* other = nullptr;
    // An id the provider does not serve is refused, and the output pointer is null afterwards.
    EXPECT_EQ(provider->QueryInterface(0x219BD025, &other), orx::eNoInterface);
    EXPECT_EQ(other, nullptr);
}

// Without a host callback the events are only traced.
TEST_F(ProxyProviderTest, EventsWithoutACallbackAreTracedAndSkipped)
{
    // Takes away the recorder that SetUp registered, so its list must stay empty while the prompt
    // still succeeds.
    ASSERT_EQ(ZAF_SetEventCallback(handle, nullptr, nullptr), ZAF_S_OK);
    ClearTrace();
    ProxyEntry asked;
    EXPECT_EQ(provider->PromptProxyAuth(&asked), orx::sOk);
    EXPECT_TRUE(Traced("Skipping call - user callback not registered"));
    EXPECT_TRUE(recorder.Events().empty());
}

TEST_F(ProxyProviderTest, SuccessReportsOnlyTrace)
{
    // The two success reports are called on the concrete class. The cast holds only while the
    // object behind the locator's interface is a ProxyProvider.
    auto* provider_object = static_cast<zafsdk::ProxyProvider*>(provider.get());
    ProxyEntry entry;
    entry.host.assign(u"proxy.example.com", 17);
    entry.port = 3128;
    ClearTrace();
    EXPECT_EQ(provider_object->StoreSucceedProxyAuth(entry), orx::sOk);
    EXPECT_EQ(provider_object->StoreSucceedDirectConnect(entry), orx::sOk);
    EXPECT_TRUE(
        Traced("StoreSucceedProxyAuth: successfully connected via proxy to proxy.example.com:3128"));
    EXPECT_TRUE(Traced(
        "StoreSucceedDirectConnect: successfully direct connected to proxy.example.com:3128"));
}

// Every password that the provider copies into a caller's list is overwritten before the list's
// memory goes back: a long one in its own block, a short one inside the entries, which the list
// moves into a new block as it grows.
TEST_F(ProxyProviderTest, DestroyedListLeavesNoPasswordBehind)
{
    // One password longer than a string's inline capacity and one of 7 units that fits inside the
    // string object, since the two leave their traces in different memory.
    for (const std::u16string password : {u"a-long-proxy-password", u"s3cret!"}) {
        // Narrowing unit by unit is correct here because both passwords are plain ASCII.
        const std::string utf8(password.begin(), password.end());
        ASSERT_EQ(ZAF_SetProxySettings(handle, "proxy.example.com", 3128, "user", utf8.c_str(),
                                       ZAF_PROXY_AUTH_BASIC),
                  ZAF_S_OK);
        orx_test::CountingAllocator allocator;
        // Freed blocks keep a copy of their bytes at the moment of freeing, which is read after
        // the list is gone.
        allocator.KeepFreedContents();
        {
            orx::vector_t<ProxyEntry> list(&allocator);
            // Three calls append to one list, so it has to hold three password copies at once and
            // grow on the way.
            for (int i = 0; i < 3; ++i)
                ASSERT_EQ(provider->ResolveProxy(netloom::ProxyTarget(), 1, &list), orx::sOk);
            ASSERT_EQ(list.size(), 3u);
            EXPECT_EQ(Text(list[2].password), password);
        }
        // The first unit of a moved short text was always cleared: the rest is looked for.
        const std::u16string rest = password.substr(1);
        int wiped = 0;
        for (const auto& block : allocator.freed_contents()) {
            std::u16string units(block.bytes.size() / 2, u'\0');
            std::memcpy(units.data(), block.bytes.data(), units.size() * 2);
            EXPECT_EQ(units.find(rest), std::u16string::npos) << utf8;
            // rfind with position 0 tests the beginning of the block only: it must start with as
            // many z units as the password is long, 21 for the long one.
            if (units.rfind(std::u16string(password.size(), u'z'), 0) == 0)
                ++wiped;
        }
        // A short password lies somewhere inside a block of entries, so the test for a block's
        // beginning says nothing about it, and the count is checked for the long one alone.
        if (password.size() > orx::string_t::kInlineCapacity) {
            // At least one wiped block for each of the three entries; temporary copies may add
            // more.
            EXPECT_GE(wiped, 3);
        }
        orx_test::ExpectCleanAllocator(allocator);
    }
}

// The caller's entry may hold an earlier, longer password, in the entry or in a block: the
// configured one replaces it without leaving its tail behind the new text.
TEST_F(ProxyProviderTest, PromptLeavesNoTailOfTheEntrysEarlierPassword)
{
    ASSERT_EQ(ZAF_SetProxySettings(handle, "proxy.example.com", 3128, "user", "pw",
                                   ZAF_PROXY_AUTH_BASIC),
              ZAF_S_OK);
    // The first text has 7 units and the second 35; both are longer than the configured "pw".
    for (const std::u16string earlier : {u"abcdefg", u"an-earlier-and-much-longer-password"}) {
        ProxyEntry asked;
        asked.password.assign(earlier.data(), static_cast<std::uint32_t>(earlier.size()));
        EXPECT_EQ(provider->PromptProxyAuth(&asked), orx::sOk);
        EXPECT_EQ(Text(asked.password), u"pw");
        // Reads the whole buffer with its terminator, past the 2 units in use, because that is
        // where an old tail would stay.
        const std::u16string buffer(asked.password.data(),
                                    asked.password.data() + asked.password.capacity() + 1);
        // "pw" and its terminator overwrite units 0 to 2 in any case, so the search is for the old
        // text from unit 3 on, such as "defg".
        EXPECT_EQ(buffer.find(earlier.substr(3)), std::u16string::npos) << std::string(
            earlier.begin(), earlier.end());
    }
}

}  // namespace
