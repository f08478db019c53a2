// The SDK's proxy provider as the HTTP client's proxy settings provider and prompt, over a
// stand-in of the SDK's provider.
#include "http_proxy_adapter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "orx/exception.h"
#include "orx/module_object_count.h"
#include "orx_test/loaded_module.h"
#include "sdk_proxy_provider_stand_in.h"

namespace {

using netloom::HttpProxyAdapter;
using netloom::ProxyServerEntry;
using netloom_test::SdkProxyProviderStandIn;

// The length is passed along, cut to 32 bits, so the text needs no terminator.
orx::string_t Text16(const std::u16string& text)
{
    return orx::string_t(text.data(), static_cast<std::uint32_t>(text.size()));
}

std::u16string Std(const orx::string_t& text) { return std::u16string(text.view()); }

// Each UTF-16 unit is cut to one char, which keeps ASCII texts readable. It serves the failure
// messages only, not the comparisons.
std::string Narrow(const std::u16string& text) { return std::string(text.begin(), text.end()); }

// The freed blocks hold `units` as they were written (UTF-16 in memory).
bool AnyBlockHolds(const std::vector<orx_test::CountingAllocator::FreedBlock>& blocks,
                   const std::u16string& units)
{
    // The search runs over raw bytes, two for each unit, so a text is also found in the middle of
    // a larger block, such as one that holds a whole entry. An empty `units` would match any
    // block.
    const std::string bytes(reinterpret_cast<const char*>(units.data()),
                            units.size() * sizeof(char16_t));
    return std::any_of(blocks.begin(), blocks.end(), [&](const auto& block) {
        return block.bytes.find(bytes) != std::string::npos;
    });
}

class HttpProxyAdapterTest : public ::testing::Test {
protected:
    HttpProxyAdapterTest() { Make(); }

    ~HttpProxyAdapterTest() override
    {
        prompt_.reset();
        adapter_.reset();
        // Members are destroyed after this body has run, so the list is emptied by hand. Otherwise
        // its texts could still hold blocks when the services are checked below.
        list_ = orx::vector_t<ProxyServerEntry>();
        EXPECT_EQ(sdk_->refs(), 0u);
        sdk_.reset();
        services.ExpectAllReleased();
        EXPECT_EQ(orx::ModuleObjectCount.load(), 0);
    }

    // A new adapter over a new stand-in.
    void Make(bool stores_per_target = false)
    {
        prompt_.reset();
        adapter_.reset();
        sdk_ = std::make_unique<SdkProxyProviderStandIn>(&services.allocator, &services.tracer,
                                                         stores_per_target);
        *adapter_.Ref() = HttpProxyAdapter::Create(&services.locator, sdk_.get());
        prompt_.reset();
        // The query hands out a counted reference, which prompt_ takes over and gives back when it
        // is reset.
        adapter_->QueryInterface(netloom::IProxyAuthPrompt::interface_id,
                                 reinterpret_cast<void**>(prompt_.Ref()));
    }

    // The answer goes to list_, which is not cleared here, so a test can put an entry in it first
    // and see whether the call replaces or keeps it. The default mask of 1 is the one the adapter
    // accepts.
    orx::result_t Resolve(const std::u16string& url, std::uint32_t mask = 1)
    {
        return adapter_->ResolveProxy(Text16(url), mask, 5000, &list_);
    }

    SdkProxyProviderStandIn& sdk() { return *sdk_; }

    // The one SDK target asked for.
    SdkProxyProviderStandIn::Target OnlyTarget()
    {
        // The calls are counted since the last Make(). The count is checked without ending the
        // test, since a function that returns a value cannot use ASSERT, and an empty record then
        // gives a default target instead of reading past the vector.
        const auto calls = sdk_->resolve_calls();
        EXPECT_EQ(calls.size(), 1u);
        return calls.empty() ? SdkProxyProviderStandIn::Target{} : calls.back();
    }

    ProxyServerEntry Entry(const std::u16string& host, std::uint16_t port, std::uint32_t auth,
                           const std::u16string& user, const std::u16string& password,
                           std::uint32_t proxy_type = 1)
    {
        // The entry is made over the counting allocator of the services, so a test's entries fall
        // under the same leak check as the adapter's.
        ProxyServerEntry entry(&services.allocator);
        entry.host = Text16(host);
        entry.port = port;
        entry.authType = auth;
        entry.userName = Text16(user);
        entry.password = Text16(password);
        entry.proxyType = proxy_type;
        return entry;
    }

    // The text of the only level-300 line traced since the last call.
    std::string OnlyErrorLine()
    {
        // Lines of other levels are skipped but cleared as well, so each call judges just the
        // lines traced after the one before it. With no error line the check fails and an empty
        // text is returned.
        std::vector<std::string> errors;
        for (const orx_test::TracedLine& line : services.tracer.lines())
            if (line.level == orx::kTraceError)
                errors.push_back(line.text);
        services.tracer.clear();
        EXPECT_EQ(errors.size(), 1u);
        return errors.empty() ? "" : errors.back();
    }

    // Declared first and so destroyed last: the members below use its allocator and tracer.
    orx_test::ModuleServices services;
    orx::vector_t<ProxyServerEntry> list_;
    orx::objptr_t<netloom::IProxySettingsProvider> adapter_;
    orx::objptr_t<netloom::IProxyAuthPrompt> prompt_;

private:
    std::unique_ptr<SdkProxyProviderStandIn> sdk_;
};

TEST_F(HttpProxyAdapterTest, ResolvesTheSdksConfiguredProxyForTheUrlsHostAndPort)
{
    sdk().Configure(u"proxy.local", 3128, u"alice", u"secret", netloom::kProxyAuthNtlm);
    // The stale entry shows that a successful call replaces the list: a size of 1 below would be 2
    // if the answer were appended.
    list_.push_back(Entry(u"stale", 1, 0, u"", u""));
    ASSERT_EQ(Resolve(u"https://host/path"), orx::sOk);

    const SdkProxyProviderStandIn::Target target = OnlyTarget();
    EXPECT_EQ(target.host, u"host");
    // The URL names no port, so 443 comes from its https scheme.
    EXPECT_EQ(target.port, 443);
    EXPECT_EQ(target.type_mask, 1u);
    ASSERT_EQ(list_.size(), 1u);
    EXPECT_EQ(Std(list_[0].host), u"proxy.local");
    EXPECT_EQ(list_[0].port, 3128);
    EXPECT_EQ(list_[0].authType, netloom::kProxyAuthNtlm);
    EXPECT_EQ(Std(list_[0].userName), u"alice");
    EXPECT_EQ(Std(list_[0].password), u"secret");
    EXPECT_EQ(list_[0].proxyType, netloom::kHttpProxyType);
    // The entries take their texts from the list's allocator.
    EXPECT_EQ(list_[0].host.allocator(), list_.allocator());
}

TEST_F(HttpProxyAdapterTest, WithoutAConfiguredProxyTheListIsEmptiedForADirectConnection)
{
    // Having no proxy is a success, not an error. The old entry must go, or the caller would go on
    // using a proxy that is no longer configured.
    list_.push_back(Entry(u"stale", 1, 0, u"", u""));
    EXPECT_EQ(Resolve(u"http://host/"), orx::sOk);
    EXPECT_TRUE(list_.empty());
    EXPECT_EQ(sdk().resolve_calls().size(), 1u);
}

TEST_F(HttpProxyAdapterTest, TheTargetIsTheUrlsHostAndItsPortOrTheSchemesOr80)
{
    struct Case {
        std::u16string url;
        std::u16string host;
        std::uint16_t port;
    };
    // The port is read as a leading number and cut to 16 bits: 99999 - 65536 = 34463, and -1
    // becomes 65535. Text without digits gives 0, "12ab" gives 12, and a leading space is skipped.
    // The largest signed value ends in sixteen one bits whether it is 32 or 64 bits wide, hence
    // 65535 again. A colon with nothing after it falls back to the scheme's port.
    const Case cases[] = {
        {u"http://host", u"host", 80},
        {u"url:http://host", u"host", 80},
        {u"URL:https://host", u"host", 443},
        {u"URL:", u"", 80},
        {u"", u"", 80},
        {u"host:8080/x", u"host", 8080},
        {u"host", u"host", 80},
        {u"http://[::1]:8443/", u"::1", 8443},
        {u"http://host:99999", u"host", 34463},
        {u"http://host:abc", u"host", 0},
        {u"http://host:12ab", u"host", 12},
        {u"http://host: 81", u"host", 81},
        {u"http://host:-1", u"host", 65535},
        // Past the 32-bit range the value stays at its largest, in both target widths.
        {u"http://host:99999999999", u"host", 65535},
        {u"http://host:", u"host", 80},
        {u"https://user:pw@host/a?b#c", u"host", 443},
        // Scheme names are not case-sensitive.
        {u"HTTP://host", u"host", 80},
        {u"Https://host", u"host", 443},
    };
    for (const Case& c : cases) {
        Make();
        EXPECT_EQ(Resolve(c.url), orx::sOk) << Narrow(c.url);
        const SdkProxyProviderStandIn::Target target = OnlyTarget();
        EXPECT_EQ(target.host, c.host) << Narrow(c.url);
        EXPECT_EQ(target.port, c.port) << Narrow(c.url);
    }
}

TEST_F(HttpProxyAdapterTest, AUrlItCannotSplitOrAnUnknownSchemeFailsBeforeTheSdkIsAsked)
{
    struct Case {
        std::u16string url;
        orx::result_t result;
        const char* traced;
    };
    const Case cases[] = {
        {u"ftp://host", orx::eInvalidArg,
         "InvalidArgumentException - unknown portname: 0x80000046"},
        {u"mailto:someone@example.org", orx::eInvalidArg,
         "InvalidArgumentException - unknown portname: 0x80000046"},
        {u"http://[::1", orx::eUnknownException,
         "Host name is specified the IPv6 address, which is not closed by ']'"},
        {u"host:", orx::eUnknownException,
         "If URL without scheme contains a colon after host it must contain a port after colon"},
        {u"http://", orx::eUnknownException,
         "No authority information or path present after URL scheme"},
        {u"http://user@", orx::eUnknownException,
         "URL string con not contain user information without a host name or address"},
    };
    for (const Case& c : cases) {
        Make();
        // A failed call keeps the list, so the entry of the case before is still in it and has to
        // be dropped to get back to a size of one.
        list_ = orx::vector_t<ProxyServerEntry>();
        list_.push_back(Entry(u"kept", 1, 0, u"", u""));
        EXPECT_EQ(Resolve(c.url), c.result) << Narrow(c.url);
        // rfind with position 0 tests whether the line starts with the text. The rest of the line,
        // with the throw site, is left open.
        EXPECT_EQ(OnlyErrorLine().rfind(c.traced, 0), 0u) << Narrow(c.url);
        EXPECT_TRUE(sdk().resolve_calls().empty()) << Narrow(c.url);
        // The caller's list is as it was.
        ASSERT_EQ(list_.size(), 1u);
        EXPECT_EQ(Std(list_[0].host), u"kept");
    }
    // The scheme's throw site.
    Make();
    EXPECT_EQ(Resolve(u"gopher://h"), orx::eInvalidArg);
    const std::string line = OnlyErrorLine();
    // The traced line names the place of the throw by a name and a number, so this number must be
    // changed together with the adapter's.
    EXPECT_NE(line.find(". At http_proxy_adapter(104) "), std::string::npos) << line;
}

TEST_F(HttpProxyAdapterTest, ATypeMaskOtherThanHttpFailsBeforeTheSdkIsAsked)
{
    // A proxy is configured so that the mask alone can be the reason for the failure.
    sdk().Configure(u"proxy", 8080, u"", u"", 0);
    EXPECT_EQ(Resolve(u"http://host", 2), orx::eUnknownException);
    EXPECT_EQ(OnlyErrorLine(), "CheckFailedException - . At http_proxy_adapter(86) ");
    EXPECT_TRUE(sdk().resolve_calls().empty());
}

TEST_F(HttpProxyAdapterTest, TheSdksFailureIsReturnedAndTheListKept)
{
    list_.push_back(Entry(u"kept", 1, 0, u"", u""));
    sdk().FailWith(orx::eUnspecifiedError);
    EXPECT_EQ(Resolve(u"http://host"), orx::eUnspecifiedError);
    const std::string line = OnlyErrorLine();
    EXPECT_EQ(line.rfind("CheckResultFailedException - 0x8000004b", 0), 0u) << line;
    EXPECT_NE(line.find("At http_proxy_adapter(27) "), std::string::npos) << line;
    ASSERT_EQ(list_.size(), 1u);
    EXPECT_EQ(Std(list_[0].host), u"kept");
}

TEST_F(HttpProxyAdapterTest, AnSdkEntryThatCannotBeConvertedLeavesTheEntryAsFarAsItGot)
{
    // A proxy type other than HTTP: the entry stays at its defaults.
    sdk().Configure(u"proxy", 3128, u"user", u"pw", 0);
    // The SDK call itself succeeds here. What fails is turning its entry into the caller's, after
    // the list has been given its new size.
    sdk().SetConfiguredProxyType(2);
    EXPECT_EQ(Resolve(u"http://host"), orx::eUnknownException);
    EXPECT_EQ(OnlyErrorLine(), "CheckFailedException - . At http_proxy_adapter(86) ");
    // Unlike a failure of the SDK call, this one leaves the list changed: it holds one entry with
    // default values. A caller must not use the list after an error code.
    ASSERT_EQ(list_.size(), 1u);
    EXPECT_EQ(Std(list_[0].host), u"");
    EXPECT_EQ(list_[0].port, 0);
    EXPECT_EQ(list_[0].proxyType, 0u);

    // An authentication type out of range: type, host and port are copied, the rest is not.
    Make();
    list_ = orx::vector_t<ProxyServerEntry>();
    // An authentication type of 7 is refused. The type is checked before it is stored, so authType
    // below is still 0 and the user name after it is still empty.
    sdk().Configure(u"proxy", 3128, u"user", u"pw", 7);
    EXPECT_EQ(Resolve(u"http://host"), orx::eInvalidArg);
    const std::string line = OnlyErrorLine();
    EXPECT_EQ(line.rfind("InvalidArgumentException - Unknown authentication type: 0x80000046", 0),
              0u)
        << line;
    EXPECT_NE(line.find("At http_proxy_adapter(134) "), std::string::npos) << line;
    ASSERT_EQ(list_.size(), 1u);
    EXPECT_EQ(list_[0].proxyType, 1u);
    EXPECT_EQ(Std(list_[0].host), u"proxy");
    EXPECT_EQ(list_[0].port, 3128);
    EXPECT_EQ(list_[0].authType, 0u);
    EXPECT_EQ(Std(list_[0].userName), u"");
}

TEST_F(HttpProxyAdapterTest, UpdateProxyWithTheSdksProviderStoresNothingAndAsksNothing)
{
    const ProxyServerEntry entry = Entry(u"proxy", 3128, 1, u"u", u"p");
    // sFalse tells the caller that nothing was stored without reporting an error, and so no trace
    // line is written either.
    EXPECT_EQ(adapter_->UpdateProxy(Text16(u"http://host"), entry), orx::sFalse);
    EXPECT_TRUE(sdk().resolve_calls().empty());
    EXPECT_TRUE(sdk().updates().empty());
    EXPECT_TRUE(services.tracer.lines().empty());
}

TEST_F(HttpProxyAdapterTest, UpdateProxyGoesToAProviderThatStoresProxiesPerTarget)
{
    Make(true);
    const ProxyServerEntry entry = Entry(u"proxy", 3128, 2, u"bob", u"pw");
    EXPECT_EQ(adapter_->UpdateProxy(Text16(u"http://host"), entry), orx::sOk);
    const auto updates = sdk().updates();
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(Std(updates[0].host), u"proxy");
    EXPECT_EQ(updates[0].port, 3128);
    EXPECT_EQ(updates[0].authType, 2u);
    EXPECT_EQ(Std(updates[0].userName), u"bob");
    EXPECT_EQ(updates[0].proxyType, 1u);

    sdk().FailWith(orx::eAccessDenied);
    EXPECT_EQ(adapter_->UpdateProxy(Text16(u"http://host"), entry), orx::eAccessDenied);
    EXPECT_NE(OnlyErrorLine().find("At http_proxy_adapter(58) "), std::string::npos);
    // A bad entry is refused before the provider is called.
    sdk().FailWith(0);
    // With the failure switched off, the error can only come from the entry, whose authentication
    // type 9 is out of range.
    EXPECT_EQ(adapter_->UpdateProxy(Text16(u"http://host"), Entry(u"p", 1, 9, u"", u"")),
              orx::eInvalidArg);
    // Entries on their way to the provider are checked at another place than those coming from it,
    // which report 134 for the same fault.
    EXPECT_NE(OnlyErrorLine().find("At http_proxy_adapter(120) "), std::string::npos);
    // Still the one update from the start: neither the failed call nor the refused entry added
    // another.
    EXPECT_EQ(sdk().updates().size(), 1u);
}

TEST_F(HttpProxyAdapterTest, PromptProxyAuthLeavesTheSdksConfiguredProxyInTheEntry)
{
    sdk().Configure(u"proxy.local", 3128, u"alice", u"new-secret", 1);
    // Host, port, authentication type, user and password all differ from the configured ones, so
    // each check below shows a value that was really replaced.
    ProxyServerEntry entry = Entry(u"other", 8080, 2, u"bob", u"old", 1);
    EXPECT_EQ(prompt_->PromptProxyAuth(7, &entry), orx::sOk);
    // The SDK is told once that authentication failed, and the adapter then hands its configured
    // proxy to the caller through the entry.
    EXPECT_EQ(sdk().auth_failed_events(), 1);
    EXPECT_EQ(Std(entry.host), u"proxy.local");
    EXPECT_EQ(entry.port, 3128);
    EXPECT_EQ(entry.authType, 1u);
    EXPECT_EQ(Std(entry.userName), u"alice");
    EXPECT_EQ(Std(entry.password), u"new-secret");
    EXPECT_EQ(entry.proxyType, 1u);
    EXPECT_EQ(prompt_->PromptProxyAuth(7, nullptr), orx::eInvalidArg);
}

TEST_F(HttpProxyAdapterTest, PromptProxyAuthFailuresComeBackAsCodes)
{
    sdk().Configure(u"proxy", 3128, u"", u"", 0);
    sdk().ThrowFromEventCallback(true);
    ProxyServerEntry entry = Entry(u"other", 8080, 0, u"", u"", 1);
    // The exception must not leave the interface call. It is turned into a code, with one trace
    // line for the callback and one for the adapter's own failure, and the entry keeps its old
    // host.
    EXPECT_EQ(prompt_->PromptProxyAuth(0, &entry), orx::eUnexpected);
    const auto lines = services.tracer.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text, "PromptProxyAuth: exception in callback");
    EXPECT_NE(lines[1].text.find("At http_proxy_adapter(74) "), std::string::npos);
    EXPECT_EQ(Std(entry.host), u"other");
    // The two lines have been checked. Left in place, they would be counted by OnlyErrorLine()
    // below.
    services.tracer.clear();

    // An entry that is not an HTTP proxy never reaches the SDK.
    sdk().ThrowFromEventCallback(false);
    ProxyServerEntry untyped = Entry(u"other", 8080, 0, u"", u"", 0);
    EXPECT_EQ(prompt_->PromptProxyAuth(0, &untyped), orx::eUnknownException);
    EXPECT_EQ(OnlyErrorLine(), "CheckFailedException - . At http_proxy_adapter(86) ");
    // The one event is that of the first call, which was counted although its callback threw. The
    // refused entry added none.
    EXPECT_EQ(sdk().auth_failed_events(), 1);
}

TEST_F(HttpProxyAdapterTest, EveryTemporaryPasswordIsOverwrittenBeforeItsMemoryGoes)
{
    // One password that fits in a string's own room, one that needs a block of its own.
    for (const std::u16string password : {u"short", u"a password that needs a heap block"}) {
        Make();
        list_ = orx::vector_t<ProxyServerEntry>();
        sdk().Configure(u"proxy", 3128, u"alice", password, 1);
        // From here the allocator keeps the contents of freed blocks, so the test can look at what
        // the adapter's temporary copies held when they were given back.
        services.allocator.KeepFreedContents();
        ASSERT_EQ(Resolve(u"http://host"), orx::sOk);
        auto freed = services.allocator.freed_contents();
        EXPECT_FALSE(AnyBlockHolds(freed, password)) << Narrow(password);
        // The copies were there and were overwritten, not left out.
        EXPECT_TRUE(AnyBlockHolds(freed, std::u16string(password.size(), u'z')))
            << Narrow(password);

        // The caller's credentials go to the SDK in a copy of the adapter's, which is
        // overwritten as well.
        ProxyServerEntry entry = Entry(u"proxy", 3128, 1, u"alice", password + u"!");
        // The entry's password is the configured one with "!" added, so a find of the longer text
        // points to the caller's credentials and not to the SDK's.
        services.allocator.KeepFreedContents();
        ASSERT_EQ(prompt_->PromptProxyAuth(0, &entry), orx::sOk);
        freed = services.allocator.freed_contents();
        EXPECT_FALSE(AnyBlockHolds(freed, password + u"!")) << Narrow(password);
        EXPECT_FALSE(AnyBlockHolds(freed, password)) << Narrow(password);
    }
}

TEST_F(HttpProxyAdapterTest, AnswersItsTwoInterfacesAsOneObject)
{
    void* first = nullptr;
    void* primary = nullptr;
    void* prompt = nullptr;
    ASSERT_EQ(adapter_->QueryInterface(netloom::IProxySettingsProvider::interface_id, &first),
              orx::sOk);
    // Id 0 asks for the primary interface, which must be the same pointer as the settings
    // provider.
    ASSERT_EQ(adapter_->QueryInterface(0, &primary), orx::sOk);
    ASSERT_EQ(adapter_->QueryInterface(netloom::IProxyAuthPrompt::interface_id, &prompt),
              orx::sOk);
    EXPECT_EQ(first, primary);
    EXPECT_EQ(first, adapter_.get());
    EXPECT_EQ(prompt, prompt_.get());
    // Each successful query added a reference, so three are given back here. The prompt is
    // released through its own interface type, because a void pointer must be cast back to the
    // type it was made from.
    for (void* held : {first, primary})
        static_cast<netloom::IProxySettingsProvider*>(held)->Release();
    static_cast<netloom::IProxyAuthPrompt*>(prompt)->Release();

    // Starts as a non-null pointer so that the check below can see the failed query set it to
    // null.
    void* other = &first;
    EXPECT_EQ(adapter_->QueryInterface(netloom::IProxyProviderUpdate::interface_id, &other),
              orx::eNoInterface);
    EXPECT_EQ(other, nullptr);
}

TEST_F(HttpProxyAdapterTest, ConcurrentCallsWorkOnCopiesOfTheirOwn)
{
    sdk().Configure(u"proxy", 3128, u"alice", u"secret", 1);
    std::vector<std::thread> threads;
    // One int for each thread, written by that thread alone, so no lock is needed. A vector of
    // bool would pack several flags into one byte and make the threads share it.
    std::vector<int> good_rounds(8, 0);
    for (std::size_t i = 0; i < good_rounds.size(); ++i) {
        // `i` is captured by value, because the loop changes it while the threads are running.
        threads.emplace_back([&, i] {
            orx::vector_t<ProxyServerEntry> list;
            for (int round = 0; round < 50; ++round) {
                const orx::result_t result =
                    adapter_->ResolveProxy(Text16(u"http://host:81"), 1, 0, &list);
                // Rounds are counted rather than checked in the thread, which leaves a single
                // check for each thread after the join.
                if (result == orx::sOk && list.size() == 1 && Std(list[0].password) == u"secret")
                    ++good_rounds[i];
            }
        });
    }
    // The counters may be read only after every thread has ended.
    for (std::thread& thread : threads)
        thread.join();
    for (int good : good_rounds)
        EXPECT_EQ(good, 50);
}

TEST(HttpProxyAdapterCreation, FailsWithoutAProviderOrTheServicesAndLeavesNothingBehind)
{
    {
        orx_test::ModuleServices services;
        // Creation reports a failure by an exception, not by a code as the interface calls do.
        EXPECT_THROW(HttpProxyAdapter::Create(&services.locator, nullptr),
                     orx::CheckFailedException);
        services.ExpectAllReleased();
    }
    {
        orx_test::ModuleServices services;
        {
            SdkProxyProviderStandIn sdk(&services.allocator, &services.tracer);
            services.locator.Forget(orx::ITracer::service_id);
            try {
                HttpProxyAdapter::Create(&services.locator, &sdk);
                // Without this line the test would pass quietly if Create() did not throw.
                ADD_FAILURE() << "made without a tracer";
            } catch (const orx::GetInterfaceException& missing) {
                EXPECT_EQ(missing.GetIid(), orx::ITracer::service_id);
                EXPECT_STREQ(missing.GetFile(), "objclient");
                EXPECT_EQ(missing.GetLine(), 110);
            }
            // The failed creation must give back any reference it took on the provider before it
            // found the tracer missing.
            EXPECT_EQ(sdk.refs(), 0u);
        }
        services.ExpectAllReleased();
    }
    EXPECT_EQ(orx::ModuleObjectCount.load(), 0);
}

}  // namespace
