// The provider's cache over a clock that the test sets.
#include "proxy_cache.h"

#include <gtest/gtest.h>

#include <time.h>

#include "scripted_detector.h"

namespace {

using netloom::ProxyCache;
using netloom::ProxyList;
using proxy_test::Described;
using proxy_test::Proxy;

std::uint32_t g_now = 0;

std::uint32_t TestClock()
{
    return g_now;
}

class ProxyCacheTest : public ::testing::Test {
protected:
    ProxyCacheTest() { g_now = 1000; }

    ProxyList List(std::initializer_list<netloom::ProxyServerEntry> entries)
    {
        ProxyList list;
        for (const netloom::ProxyServerEntry& entry : entries)
            list.push_back(entry);
        return list;
    }
    // The cached list of `key`, "miss" when nothing is cached, a trailing "failed" for a
    // failed answer.
    std::vector<std::string> Lookup(const char16_t* key)
    {
        ProxyList found;
        bool succeeded = true;
        if (!cache.Find(orx::string_t(key), succeeded, found))
            return {"miss"};
        std::vector<std::string> described = Described(found);
        if (!succeeded)
            described.push_back("failed");
        return described;
    }

    ProxyCache cache{&TestClock};
    const orx::string_t a{u"http://a"};
    const orx::string_t b{u"http://b"};
};

using Entries = std::vector<std::string>;

TEST_F(ProxyCacheTest, AnswersLiveForTheirLifetimeSuccessesAndFailuresEachTheirOwn)
{
    cache.SetTtls(100, 50, 30);
    cache.Store(a, true, List({Proxy(u"p", 8080)}));
    cache.Store(b, false, List({}));
    EXPECT_EQ(Lookup(u"http://a"), Entries{"p:8080///0"});
    EXPECT_EQ(Lookup(u"http://b"), Entries{"failed"});
    g_now += 29;
    EXPECT_EQ(Lookup(u"http://b"), Entries{"failed"});
    g_now += 1;
    EXPECT_EQ(Lookup(u"http://b"), Entries{"miss"});
    g_now += 69;
    EXPECT_EQ(Lookup(u"http://a"), Entries{"p:8080///0"});
    g_now += 1;
    EXPECT_EQ(Lookup(u"http://a"), Entries{"miss"});
    // Keys are exact: no case folding.
    cache.Store(a, true, List({}));
    EXPECT_EQ(Lookup(u"http://A"), Entries{"miss"});
}

TEST_F(ProxyCacheTest, ALifetimeOfZeroStoresNothingAndTheFirstAnswerOfAKeyStays)
{
    cache.SetTtls(0, 50, 100);
    cache.Store(a, true, List({Proxy(u"p", 1)}));
    EXPECT_EQ(Lookup(u"http://a"), Entries{"miss"});
    cache.SetTtls(100, 50, 100);
    cache.Store(a, true, List({Proxy(u"p", 1)}));
    cache.Store(a, true, List({Proxy(u"q", 2)}));
    EXPECT_EQ(Lookup(u"http://a"), Entries{"p:1///0"});
    // A proxy keeps the entry it was first stored with.
    cache.Store(b, true, List({Proxy(u"p", 1, u"other", u"pw"), Proxy(u"p", 1)}));
    EXPECT_EQ(Lookup(u"http://b"), (Entries{"p:1///0", "p:1///0"}));
    cache.Clear();
    EXPECT_EQ(Lookup(u"http://a"), Entries{"miss"});
}

TEST_F(ProxyCacheTest, StoredCredentialsGoIntoEveryAnswerNamingTheProxyUntilTheyExpire)
{
    cache.SetTtls(1000, 50, 1000);
    EXPECT_FALSE(cache.UpdateCredentials(Proxy(u"p", 1, u"u", u"pw")));
    cache.Store(a, true, List({Proxy(u"p", 1)}));
    cache.Store(b, true, List({Proxy(u"q", 2), Proxy(u"p", 1)}));
    // Another port is another proxy.
    EXPECT_FALSE(cache.UpdateCredentials(Proxy(u"p", 2, u"u", u"pw")));
    EXPECT_TRUE(cache.UpdateCredentials(Proxy(u"p", 1, u"u", u"pw", netloom::kProxyAuthNtlm)));
    EXPECT_EQ(Lookup(u"http://a"), Entries{"p:1/u/pw/2"});
    EXPECT_EQ(Lookup(u"http://b"), (Entries{"q:2///0", "p:1/u/pw/2"}));
    ProxyList fresh = List({Proxy(u"p", 1), Proxy(u"r", 3)});
    cache.ApplyCredentials(fresh);
    EXPECT_EQ(Described(fresh), (Entries{"p:1/u/pw/2", "r:3///0"}));
    g_now += 50;
    EXPECT_EQ(Lookup(u"http://a"), Entries{"p:1///0"});
    EXPECT_EQ(Lookup(u"http://b"), (Entries{"q:2///0", "p:1///0"}));
}

TEST_F(ProxyCacheTest, CredentialsAreKeptOnlyWithALifetimeAndForProxiesThatAnAnswerNames)
{
    cache.SetTtls(100, 0, 100);
    cache.Store(a, true, List({Proxy(u"p", 1)}));
    EXPECT_FALSE(cache.UpdateCredentials(Proxy(u"p", 1, u"u", u"pw")));
    cache.SetTtls(100, 500, 100);
    EXPECT_TRUE(cache.UpdateCredentials(Proxy(u"p", 1, u"u", u"pw")));
    // The last answer that names the proxy expires: the proxy and its credentials go with it.
    g_now += 100;
    EXPECT_FALSE(cache.UpdateCredentials(Proxy(u"p", 1, u"u", u"pw")));
    cache.Store(a, true, List({Proxy(u"p", 1)}));
    EXPECT_EQ(Lookup(u"http://a"), Entries{"p:1///0"});
}

TEST_F(ProxyCacheTest, AClockThatReadsEarlierThanTheLastSweepDropsWhatExpiresAfterIt)
{
    g_now = 0xFFFFFE80u;
    ProxyCache wrapping(&TestClock);
    wrapping.SetTtls(0x100, 50, 0x100);
    // Expires before the count wraps (0xFFFFFF80), and after it (its expiry wraps to 0x40).
    wrapping.Store(a, true, List({Proxy(u"p", 1)}));
    g_now = 0xFFFFFF40u;
    wrapping.Store(b, true, List({Proxy(u"q", 2)}));
    ProxyList found;
    bool succeeded = false;
    EXPECT_TRUE(wrapping.Find(a, succeeded, found));
    // The count wraps: everything expiring at or after the last sweep goes, the entry whose
    // expiry wrapped stays until its time.
    g_now = 0x10;
    EXPECT_FALSE(wrapping.Find(a, succeeded, found));
    EXPECT_TRUE(wrapping.Find(b, succeeded, found));
    g_now = 0x40;
    EXPECT_FALSE(wrapping.Find(b, succeeded, found));
    // A failing clock reads 0.
    wrapping.Store(a, true, List({}));
    g_now = 0;
    EXPECT_FALSE(wrapping.Find(a, succeeded, found));
}

TEST(MonotonicMilliseconds, AdvancesWithTheMonotonicClock)
{
    const std::uint32_t first = netloom::MonotonicMilliseconds();
    timespec pause{0, 20 * 1000 * 1000};
    nanosleep(&pause, nullptr);
    const std::uint32_t elapsed = netloom::MonotonicMilliseconds() - first;
    EXPECT_GE(elapsed, 20u);
    EXPECT_LT(elapsed, 60000u);
}

}  // namespace
