// The proxy settings provider as an outside module meets it: made through libnetloom's export by
// class id, configured and asked through its interfaces, with a scripted detector in the
// locator.
#include <gtest/gtest.h>

#include <time.h>

#include <string>
#include <vector>

#include "netloom/iproxy_detector.h"
#include "netloom/proxy_provider_settings.h"
#include "orx_test/loaded_module.h"
#include "scripted_detector.h"
#include "test_paths.h"

namespace {

using netloom::IProxySettingsProvider;
using netloom::ProxyProviderSettings;
using netloom::ProxyServerEntry;
using proxy_test::Described;
using proxy_test::kProviderClassId;
using proxy_test::Proxy;
using Entries = std::vector<std::string>;
using ProxyList = orx::vector_t<ProxyServerEntry>;


template <class I>
orx::objptr_t<I> As(orx::IObject* object)
{
    orx::objptr_t<I> out;
    EXPECT_EQ(object->QueryInterface(I::interface_id, reinterpret_cast<void**>(out.Ref())),
              orx::sOk);
    return out;
}

class ProxySettingsProviderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(module.loaded()) << module.error();
        services.locator.Provide(netloom::IProxyDetector::service_id,
                                static_cast<netloom::IProxyDetector*>(&detector));
        provider = orx_test::CreateFromModule<IProxySettingsProvider>(module, kProviderClassId,
                                                                      &services.locator);
        ASSERT_TRUE(provider);
        settings = As<netloom::IProxySettingsProviderSettings>(provider.get());
    }
    void TearDown() override
    {
        settings.reset();
        provider.reset();
        EXPECT_EQ(module.CanUnload(), orx::sOk);
        EXPECT_EQ(detector.refs(), 0u);
        services.ExpectAllReleased();
    }

    ProxyProviderSettings Settings(std::uint32_t mode, ProxyServerEntry proxy = Proxy(u"", 0))
    {
        ProxyProviderSettings record;
        record.mode = mode;
        record.proxy = proxy;
        return record;
    }
    void Configure(const ProxyProviderSettings& record)
    {
        ASSERT_EQ(settings->SetSettings(&record), orx::sOk);
    }
    // The list for `url`, the result checked against `expected`.
    Entries Resolve(const char16_t* url, orx::result_t expected = orx::sOk,
                    std::uint32_t timeout = 5000)
    {
        ProxyList proxies;
        EXPECT_EQ(provider->ResolveProxy(orx::string_t(url), 1, timeout, &proxies), expected)
            << std::string(url, url + std::char_traits<char16_t>::length(url));
        return Described(proxies);
    }
    // Whether the last resolution was answered from the cache, from its trace line.
    std::string LastResolution()
    {
        std::string last;
        for (const orx_test::TracedLine& line : services.tracer.lines()) {
            if (line.text.rfind("proxysp\tProxy resolved (cache hit)", 0) == 0)
                last = "hit";
            else if (line.text.rfind("proxysp\tProxy resolved (cache miss)", 0) == 0)
                last = "miss";
        }
        return last;
    }
    std::vector<std::string> Lines(std::uint32_t level)
    {
        return services.tracer.texts_at(level);
    }

    orx_test::LoadedModule module{test_paths::kNetloomModule};
    orx_test::ModuleServices services;
    proxy_test::ScriptedDetector detector;
    orx::objptr_t<IProxySettingsProvider> provider;
    orx::objptr_t<netloom::IProxySettingsProviderSettings> settings;
};

TEST_F(ProxySettingsProviderTest, AnswersItsFourInterfacesAndIsCountedByTheModule)
{
    EXPECT_EQ(module.CanUnload(), orx::sFalse);
    void* out = nullptr;
    ASSERT_EQ(provider->QueryInterface(0, &out), orx::sOk);
    EXPECT_EQ(out, static_cast<void*>(provider.get()));
    provider->Release();
    for (orx::iid_t iid : {0x7EEC5F72u, 0x8A7079F3u, 0x70CC5244u, 0x00BF4877u}) {
        out = nullptr;
        ASSERT_EQ(provider->QueryInterface(iid, &out), orx::sOk) << std::hex << iid;
        static_cast<orx::IObject*>(out)->Release();
    }
    out = &services;
    EXPECT_EQ(provider->QueryInterface(0x12345678, &out), orx::eNoInterface);
    EXPECT_EQ(out, nullptr);
    // Any other class id is served by no switch of the module.
    orx::IObjectFactory* factory = reinterpret_cast<orx::IObjectFactory*>(&services);
    EXPECT_EQ(module.GetObjectFactory(&services.locator, 0x38255635, &factory),
              orx::eNotImplemented);
    EXPECT_EQ(factory, nullptr);
}

TEST_F(ProxySettingsProviderTest, StartsDirectWithDefaultLifetimes)
{
    ProxyProviderSettings record = Settings(7, Proxy(u"x", 1, u"u", u"p"));
    record.useIE = 0;
    record.proxyForLocals = 1;
    record.successTtl = record.credentialsTtl = record.failureTtl = 1;
    ASSERT_EQ(settings->GetSettings(&record), orx::sOk);
    EXPECT_EQ(record.mode, 0u);
    EXPECT_TRUE(record.proxy.host.empty() && record.proxy.userName.empty() &&
                record.proxy.password.empty());
    EXPECT_EQ(record.proxy.port, 0);
    EXPECT_EQ(record.proxy.authType, 0u);
    EXPECT_EQ(record.proxy.proxyType, 0u);
    EXPECT_EQ(record.useIE, 1);
    EXPECT_EQ(record.proxyForLocals, 0);
    EXPECT_EQ(record.successTtl, 300000u);
    EXPECT_EQ(record.credentialsTtl, 60000u);
    EXPECT_EQ(record.failureTtl, 300000u);
    EXPECT_EQ(settings->GetSettings(nullptr), orx::eInvalidArg);
    // A fresh object's record has proxy type 0, which SetSettings refuses.
    EXPECT_EQ(settings->SetSettings(&record), orx::eInvalidArg);
    EXPECT_EQ(Resolve(u"http://h.test/"), Entries{});
}

TEST_F(ProxySettingsProviderTest, SetSettingsRefusesBadRecordsWithoutTracingOrChangingThem)
{
    auto setter = As<netloom::IProxySettingsSetter>(provider.get());
    ProxyServerEntry untyped = Proxy(u"p.test", 3128);
    untyped.proxyType = 0;
    for (std::uint32_t mode : {0u, 1u, 2u}) {
        const ProxyProviderSettings record = Settings(mode, untyped);
        EXPECT_EQ(settings->SetSettings(&record), orx::eInvalidArg) << mode;
        EXPECT_EQ(setter->SetSettings(&record), orx::eInvalidArg) << mode;
    }
    const ProxyProviderSettings fixed_without_host = Settings(1);
    EXPECT_EQ(settings->SetSettings(&fixed_without_host), orx::eInvalidArg);
    EXPECT_EQ(setter->SetSettings(nullptr), orx::eInvalidArg);
    EXPECT_EQ(settings->SetSettings(nullptr), orx::eInvalidArg);
    EXPECT_TRUE(services.tracer.lines().empty()) << services.tracer.joined();

    for (std::uint32_t mode : {0u, 2u}) {
        const ProxyProviderSettings record = Settings(mode);
        EXPECT_EQ(setter->SetSettings(&record), orx::sOk) << mode;
    }
    // Automatic mode without a detector service is accepted.
    services.locator.Forget(netloom::IProxyDetector::service_id);
    auto alone = orx_test::CreateFromModule<netloom::IProxySettingsProviderSettings>(
        module, kProviderClassId, &services.locator);
    const ProxyProviderSettings automatic = Settings(2);
    EXPECT_EQ(alone->SetSettings(&automatic), orx::sOk);
}

TEST_F(ProxySettingsProviderTest, TracesItsSettingsWithoutThePassword)
{
    Configure(Settings(1, Proxy(u"p.test", 3128)));
    ProxyProviderSettings with_user = Settings(2, Proxy(u"p.test", 3128, u"bob", u"s3cret"));
    with_user.useIE = 0;
    with_user.proxyForLocals = 1;
    with_user.successTtl = 1;
    with_user.credentialsTtl = 2;
    with_user.failureTtl = 3;
    Configure(with_user);
    EXPECT_EQ(Lines(600),
              (std::vector<std::string>{
                  "proxysp\tSettings: mode: 1, proxy: 'p.test' without creds, IE: 1, local: 0, "
                  "timeouts: 300000/60000/300000",
                  "proxysp\tSettings: mode: 2, proxy: 'p.test' with creds, IE: 0, local: 1, "
                  "timeouts: 1/2/3"}));
    // The detector is handed the flags on every call in automatic mode.
    Configure(with_user);
    EXPECT_EQ(detector.settings(),
              (std::vector<std::pair<bool, bool>>{{false, true}, {false, true}}));
    ProxyProviderSettings out;
    ASSERT_EQ(settings->GetSettings(&out), orx::sOk);
    ProxyList read_back;
    read_back.push_back(out.proxy);
    EXPECT_EQ(Described(read_back), Entries{"p.test:3128/bob/s3cret/0"});
    EXPECT_EQ(services.tracer.joined().find("s3cret"), std::string::npos);
}

TEST_F(ProxySettingsProviderTest, AChangeOfAnythingButTheLifetimesEmptiesTheCache)
{
    ProxyProviderSettings record = Settings(1, Proxy(u"p.test", 3128));
    Configure(record);
    EXPECT_EQ(Resolve(u"http://h.test/"), Entries{"p.test:3128///0"});
    EXPECT_EQ(LastResolution(), "miss");
    Configure(record);
    Resolve(u"http://h.test/");
    EXPECT_EQ(LastResolution(), "hit");
    record.failureTtl = 5;
    record.successTtl = 400000;
    Configure(record);
    Resolve(u"http://h.test/");
    EXPECT_EQ(LastResolution(), "hit");
    record.useIE = 0;
    Configure(record);
    Resolve(u"http://h.test/");
    EXPECT_EQ(LastResolution(), "miss");
    record.proxy.password = orx::string_t(u"new");
    Configure(record);
    Resolve(u"http://h.test/");
    EXPECT_EQ(LastResolution(), "miss");
    auto control = As<netloom::IProxyCacheControl>(provider.get());
    EXPECT_EQ(control->InvalidateCache(), orx::sOk);
    EXPECT_EQ(Lines(800).back(), "proxysp\tCache has been invalidated");
    Resolve(u"http://h.test/");
    EXPECT_EQ(LastResolution(), "miss");
}

TEST_F(ProxySettingsProviderTest, DirectAndFixedModes)
{
    ProxyList untouched;
    untouched.push_back(Proxy(u"kept", 1));
    EXPECT_EQ(provider->ResolveProxy(orx::string_t(u"http://h.test/"), 3, 0, &untouched),
              orx::eInvalidArg);
    EXPECT_EQ(Described(untouched), Entries{"kept:1///0"});
    EXPECT_EQ(services.tracer.lines().back().text,
              "netloom/source/proxy_settings_provider/proxy_settings_provider:141(typeMask == "
              "proxy_type::HTTP),(bool) failed: result = 0");
    EXPECT_EQ(services.tracer.lines().back().level, 300u);

    EXPECT_EQ(Resolve(u"http://h.test/"), Entries{});
    Configure(Settings(1, Proxy(u"p.test", 3128, u"bob", u"pw", netloom::kProxyAuthBasic)));
    EXPECT_EQ(Resolve(u"http://h.test/"), Entries{"p.test:3128/bob/pw/1"});
    EXPECT_EQ(Lines(800).back(),
              "proxysp\tProxy resolved (cache miss): url: 'http://h.test/', proxies: { "
              "'p.test:3128', basic auth, creds }, res: 0x0");
    EXPECT_EQ(Resolve(u"http://h.test/x"), Entries{"p.test:3128/bob/pw/1"});
    EXPECT_EQ(Lines(800).back(),
              "proxysp\tProxy resolved (cache hit): url: 'http://h.test/x', proxies: { "
              "'p.test:3128', basic auth, creds }, res: succeeded");
    EXPECT_EQ(detector.calls(), 0);
}

TEST_F(ProxySettingsProviderTest, ALocalHostGetsNoFixedProxyUnlessProxiesAreForLocalsToo)
{
    ProxyProviderSettings record = Settings(1, Proxy(u"p.test", 3128));
    Configure(record);
    EXPECT_EQ(Resolve(u"http://127.0.0.1:8080/"), Entries{});
    EXPECT_EQ(LastResolution(), "miss");
    EXPECT_EQ(Resolve(u"http://127.0.0.1/"), Entries{});
    EXPECT_EQ(LastResolution(), "hit");
    EXPECT_EQ(Resolve(u"http://[::1]/"), Entries{});
    record.proxyForLocals = 1;
    Configure(record);
    EXPECT_EQ(Resolve(u"http://127.0.0.1/"), Entries{"p.test:3128///0"});
}

TEST_F(ProxySettingsProviderTest, AutomaticModeAsksTheDetectorOncePerLifetime)
{
    ProxyServerEntry odd;
    odd.host = orx::string_t(u"h");
    odd.port = 8080;
    odd.authType = 7;
    odd.proxyType = 2;
    ProxyServerEntry odd_direct = odd;
    odd_direct.host.clear();
    detector.Answer(orx::sOk, {Proxy(u"d1.test", 80), odd, odd_direct});
    Configure(Settings(2));
    EXPECT_EQ(Resolve(u"http://h.test/a", orx::sOk, 1234),
              (Entries{"d1.test:80///0", "h:8080///7", ":8080///7"}));
    EXPECT_EQ(Lines(800).back(),
              "proxysp\tProxy resolved (cache miss): url: 'http://h.test/a', proxies: { "
              "'d1.test:80', auto auth; unknown type: 2, 'h:8080', unk (7) auth; unknown type: 2, "
              "direct }, res: 0x0");
    EXPECT_EQ(detector.urls(), std::vector<std::u16string>{u"http://h.test/a"});
    EXPECT_EQ(detector.timeouts(), std::vector<std::uint32_t>{1234});
    // One scheme and host share one entry, whatever else differs; another case is another key.
    for (const char16_t* url : {u"http://user:pw@h.test:81/b?q#f", u"URL:http://h.test",
                                u"uRl:http://h.test/c", u"h.test/d"}) {
        Resolve(url);
        EXPECT_EQ(LastResolution(), "hit") << std::u16string(url).size();
    }
    EXPECT_EQ(detector.calls(), 1);
    Resolve(u"HTTP://h.test/");
    Resolve(u"http://H.test/");
    Resolve(u"https://h.test/");
    EXPECT_EQ(detector.calls(), 4);

    detector.Answer(orx::sOk, {});
    Resolve(u"http://empty.test/");
    EXPECT_EQ(Lines(800).back(),
              "proxysp\tProxy resolved (cache miss): url: 'http://empty.test/', proxies: { }, "
              "res: 0x0");
}

TEST_F(ProxySettingsProviderTest, ConfiguredCredentialsGoOnlyToTheConfiguredProxy)
{
    detector.Answer(orx::sOk, {Proxy(u"other.test", 3128), Proxy(u"p.test", 3128),
                               Proxy(u"p.test", 8080), Proxy(u"p.test", 3128, u"own", u"o")});
    Configure(Settings(2, Proxy(u"p.test", 3128, u"bob", u"pw", netloom::kProxyAuthNtlm)));
    EXPECT_EQ(Resolve(u"http://h.test/"),
              (Entries{"other.test:3128///0", "p.test:3128/bob/pw/2", "p.test:8080///0",
                       "p.test:3128/own/o/0"}));
}

TEST_F(ProxySettingsProviderTest, AFailedDetectionFallsBackToTheConfiguredProxy)
{
    detector.Answer(orx::eOperationTimeout);
    ProxyProviderSettings record = Settings(2);
    record.failureTtl = 300000;
    Configure(record);
    EXPECT_EQ(Resolve(u"http://h.test/", orx::eOperationTimeout), Entries{});
    EXPECT_EQ(Lines(800).back(),
              "proxysp\tProxy resolved (cache miss): url: 'http://h.test/', proxies: { }, res: "
              "0x80000221");
    EXPECT_EQ(Resolve(u"http://h.test/", orx::eInvalidResult), Entries{});
    EXPECT_EQ(Lines(800).back(),
              "proxysp\tProxy resolved (cache hit): url: 'http://h.test/', proxies: { }, res: "
              "failed");
    EXPECT_EQ(detector.calls(), 1);

    Configure(Settings(2, Proxy(u"p.test", 3128)));
    EXPECT_EQ(Resolve(u"http://h.test/"), Entries{"p.test:3128///0"});
    // The fall-back follows the rule for local hosts.
    EXPECT_EQ(Resolve(u"http://127.0.0.1/"), Entries{});
    EXPECT_EQ(detector.calls(), 3);
}

TEST_F(ProxySettingsProviderTest, URLsWithoutHostAndBadModesFailWithATrace)
{
    Configure(Settings(2));
    for (const char16_t* url : {u"", u"url:", u"URL:", u"mailto:p", u"http://[::1/"}) {
        services.tracer.clear();
        EXPECT_EQ(Resolve(url, orx::eUnknownException), Entries{});
        const std::vector<std::string> errors = Lines(300);
        ASSERT_EQ(errors.size(), 1u) << services.tracer.joined();
        EXPECT_EQ(errors[0].rfind("proxysp\t", 0), 0u) << errors[0];
    }
    EXPECT_EQ(detector.calls(), 0);
    // No detector service at all.
    services.locator.Forget(netloom::IProxyDetector::service_id);
    auto alone = orx_test::CreateFromModule<IProxySettingsProvider>(module, kProviderClassId,
                                                                    &services.locator);
    const ProxyProviderSettings automatic = Settings(2);
    ASSERT_EQ(As<netloom::IProxySettingsSetter>(alone.get())->SetSettings(&automatic), orx::sOk);
    ProxyList proxies;
    EXPECT_EQ(alone->ResolveProxy(orx::string_t(u"http://h.test/"), 1, 0, &proxies),
              orx::eUnknownException);
    // A mode outside 0 to 2 fails every resolution.
    Configure(Settings(3));
    EXPECT_EQ(Resolve(u"http://h.test/", orx::eUnknownException), Entries{});
}

TEST_F(ProxySettingsProviderTest, SuccessesAreNotCachedWithoutALifetime)
{
    ProxyProviderSettings record = Settings(1, Proxy(u"p.test", 3128));
    record.successTtl = 0;
    Configure(record);
    for (int i = 0; i < 3; ++i) {
        Resolve(u"http://h.test/");
        EXPECT_EQ(LastResolution(), "miss");
    }
}

TEST_F(ProxySettingsProviderTest, TracedURLsCarryNoUserInformationOrQuery)
{
    Configure(Settings(1, Proxy(u"p.test", 3128)));
    // Every "@" of the authority closes user information: all of it goes, up to the last one.
    const char16_t* const two_ats = u"http://alice:s3cret@mallory@h.test/";
    const std::string shown = "url: 'http://h.test/', proxies: { 'p.test:3128', auto auth }";
    Resolve(two_ats);
    EXPECT_EQ(Lines(800).back(), "proxysp\tProxy resolved (cache miss): " + shown + ", res: 0x0");
    Resolve(two_ats);
    EXPECT_EQ(Lines(800).back(),
              "proxysp\tProxy resolved (cache hit): " + shown + ", res: succeeded");
    Resolve(u"url:http://alice:s3cret@h.test:81/path?token=t0ken#frag");
    Resolve(u"http://alice:s3cret@h.test/?token=t0ken");
    Resolve(u"alice:s3cret@mallory@h.test/?token=t0ken");
    const std::string traced = services.tracer.joined();
    for (const char* secret : {"s3cret", "t0ken", "alice", "mallory"})
        EXPECT_EQ(traced.find(secret), std::string::npos) << traced;
    EXPECT_NE(traced.find("url: 'url:http://h.test:81/path#frag'"), std::string::npos) << traced;
    EXPECT_NE(traced.find("url: 'h.test/'"), std::string::npos) << traced;
}

TEST_F(ProxySettingsProviderTest, CredentialsThatWorkedAreLentUntilTheirLifetimeEnds)
{
    ProxyProviderSettings record = Settings(2);
    record.credentialsTtl = 0;
    detector.Answer(orx::sOk, {Proxy(u"d.test", 3128)});
    Configure(record);
    Resolve(u"http://a.test/");
    const orx::string_t url(u"http://a.test/");
    EXPECT_EQ(provider->UpdateProxy(url, Proxy(u"d.test", 3128, u"bob", u"pw")), orx::sFalse);
    EXPECT_EQ(Lines(800).back(), "proxysp\tUpdate proxy: 'd.test:3128', auto auth, creds");

    record.credentialsTtl = 200;
    Configure(record);
    Resolve(u"http://a.test/");
    Resolve(u"http://b.test/");
    EXPECT_EQ(provider->UpdateProxy(url, Proxy(u"unknown.test", 3128, u"bob", u"pw")),
              orx::sFalse);
    EXPECT_EQ(provider->UpdateProxy(url, Proxy(u"d.test", 3128, u"bob", u"pw",
                                               netloom::kProxyAuthBasic)),
              orx::sOk);
    EXPECT_EQ(Resolve(u"http://a.test/"), Entries{"d.test:3128/bob/pw/1"});
    EXPECT_EQ(Resolve(u"http://b.test/"), Entries{"d.test:3128/bob/pw/1"});
    // A fresh detection names the proxy too.
    EXPECT_EQ(Resolve(u"http://c.test/"), Entries{"d.test:3128/bob/pw/1"});
    timespec pause{0, 250 * 1000 * 1000};
    nanosleep(&pause, nullptr);
    EXPECT_EQ(Resolve(u"http://a.test/"), Entries{"d.test:3128///0"});

    ProxyServerEntry untyped = Proxy(u"d.test", 3128);
    untyped.proxyType = 0;
    EXPECT_EQ(provider->UpdateProxy(url, untyped), orx::eInvalidArg);
    EXPECT_EQ(services.tracer.lines().back().text,
              "netloom/source/proxy_settings_provider/proxy_settings_provider:224(proxy.proxyType "
              "== proxy_type::HTTP),(bool) failed: result = 0");
    EXPECT_EQ(services.tracer.joined().find("pw"), std::string::npos);
}

}  // namespace
