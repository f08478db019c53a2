// The DNS classes of libnetloom as a host meets them: the module opened by its file name and used
// through its exports; and, inside a network namespace of the test's own, resolving through the
// system resolver against a DNS server that the test starts there.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "dns_class_ids.h"
#include "dns_test_texts.h"
#include "idns_cache.h"
#include "idns_cache_settings.h"
#include "idns_resolver_event_source.h"
#include "orx_test/factory_registry_double.h"
#include "orx_test/loaded_module.h"
#include "orx_test/program.h"
#include "orx_test/temp_folder.h"
#include "test_paths.h"

namespace {

using dns_test::Plain;
using netloom::DnsQueryOptions;
using netloom::IDnsCache;
using netloom::IDnsForwardResolver;
using netloom::IDnsReverseResolver;

// Set in the environment of the test program that runs inside the namespace: the folder that
// holds the server's files.
constexpr const char* kNamespaceFolderVariable = "NETLOOM_DNS_TEST_FOLDER";

class DnsModuleTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(module.loaded()) << module.error(); }
    void TearDown() override
    {
        EXPECT_EQ(module.CanUnload(), orx::sOk);
        services.ExpectAllReleased();
    }

    template <class I>
    orx::objptr_t<I> Create(orx::clsid_t class_id)
    {
        return orx_test::CreateFromModule<I>(module, class_id, &services.locator);
    }

    orx_test::LoadedModule module{test_paths::kNetloomModule};
    orx_test::ModuleServices services;
};

TEST_F(DnsModuleTest, ServesTheResolversTheCacheAndTheResolverFactory)
{
    {
        orx::objptr_t<IDnsForwardResolver> forward =
            Create<IDnsForwardResolver>(netloom::kDnsForwardResolverClassId);
        orx::objptr_t<IDnsReverseResolver> reverse =
            Create<IDnsReverseResolver>(netloom::kDnsReverseResolverClassId);
        orx::objptr_t<IDnsCache> cache = Create<IDnsCache>(netloom::kDnsCacheClassId);
        ASSERT_TRUE(forward && reverse && cache);
        EXPECT_EQ(module.CanUnload(), orx::sFalse);
        // The module's own objects, behind one another: a caching resolver of the module's
        // cache around the module's resolver.
        orx::objptr_t<IDnsForwardResolver> caching;
        ASSERT_EQ(cache->WrapForwardResolver(forward.get(), caching.Ref()), orx::sOk);
        netloom::DnsAddressTexts out;
        EXPECT_EQ(caching->Resolve(orx::string_t(), nullptr, out), orx::eInvalidArg);
        netloom::DnsHostNames names;
        EXPECT_EQ(reverse->ReverseLookup(orx::string8_t("1.2.3"), nullptr, names),
                  orx::eUnspecifiedError);
    }
    EXPECT_EQ(module.CanUnload(), orx::sOk);

    orx::objptr_t<orx::IObjectFactory> first =
        orx_test::FactoryOf(module, netloom::kDnsResolverFactoryClassId, &services.locator);
    orx::objptr_t<orx::IObjectFactory> second =
        orx_test::FactoryOf(module, netloom::kDnsResolverFactoryClassId, &services.locator);
    ASSERT_TRUE(first);
    EXPECT_EQ(first.get(), second.get());
    // A holder of the factory keeps the module loaded.
    EXPECT_EQ(module.CanUnload(), orx::sFalse);
    first.reset();
    second.reset();
}

// The files of the server and of the namespace's system resolver.
void WriteFile(const std::string& path, const std::string& content)
{
    std::ofstream(path) << content;
}

void WriteNamespaceFiles(const orx_test::TempFolder& folder)
{
    WriteFile(folder.File("resolv.conf"), "nameserver 127.0.0.1\noptions timeout:1 attempts:1\n");
    WriteFile(folder.File("hosts"), "127.0.0.1 localhost\n::1 localhost\n");
    WriteFile(folder.File("multi.hosts"),
              "192.0.2.31 multi.test\n192.0.2.32 multi.test\n192.0.2.33 multi.test\n");
    WriteFile(folder.File("dnsmasq.conf"),
              "no-resolv\nno-hosts\nlocal=/test/\n"
              "listen-address=127.0.0.1\nbind-interfaces\nport=53\n"
              "user=root\ngroup=\n"
              "log-facility=" + folder.File("dnsmasq.log") + "\n"
              "addn-hosts=" + folder.File("multi.hosts") + "\n"
              "host-record=mail.test,192.0.2.10,2001:db8::10\n"
              "host-record=xn--bcher-kva.test,192.0.2.20\n"
              // An address whose PTR record claims a name that is not its own.
              "ptr-record=66.2.0.192.in-addr.arpa,bank.test\n"
              "host-record=bank.test,192.0.2.1\n");
    // Runs in the new namespaces as their first process: when it ends, the server ends with it.
    WriteFile(folder.File("start.sh"),
              "folder=$1; shift\n"
              "PATH=$PATH:/usr/sbin\n"
              "ip link set lo up || exit 90\n"
              "mount --bind \"$folder/resolv.conf\" /etc/resolv.conf || exit 91\n"
              "mount --bind \"$folder/hosts\" /etc/hosts || exit 92\n"
              "dnsmasq --conf-file=\"$folder/dnsmasq.conf\" --pid-file=\"$folder/dnsmasq.pid\" "
              "|| exit 93\n"
              "\"$@\"\n");
}

TEST(DnsModuleNamespace, ResolvesThroughTheSystemAgainstATestServerOfItsOwn)
{
    orx_test::TempFolder folder;
    WriteNamespaceFiles(folder);
    orx_test::ProgramOptions options;
    options.arguments = {"--gtest_also_run_disabled_tests",
                         "--gtest_filter=DnsModuleInsideNamespace.*"};
    options.environment = {{kNamespaceFolderVariable, folder.path()}};
    const orx_test::ProgramCommand inner = orx_test::MakeProgramCommand(test_paths::kDnsTests,
                                                                        options);
    ASSERT_EQ(inner.argv.front(), inner.file);
    // Network, mount and process namespaces: only loopback, the test's resolver files, and
    // nothing left running afterwards.
    const orx_test::ProgramCommand command =
        orx_test::InNewNamespaces(inner, folder.File("start.sh"), folder.path());
    const int status = orx_test::WaitForProgram(orx_test::SpawnProgram(command));
    std::ifstream log(folder.File("dnsmasq.log"));
    const std::string server_log((std::istreambuf_iterator<char>(log)),
                                 std::istreambuf_iterator<char>());
    EXPECT_EQ(status, 0) << "90-93: the namespace or the server could not be set up\n"
                         << server_log;
}

// The cases below run only inside the namespace, started by the case above.
class DnsModuleInsideNamespace : public DnsModuleTest {
protected:
    void SetUp() override
    {
        DnsModuleTest::SetUp();
        folder = std::getenv(kNamespaceFolderVariable);
        ASSERT_FALSE(folder.empty());
    }

    std::vector<std::string> Addresses(orx::objptr_t<IDnsForwardResolver>& resolver,
                                       const std::string& host, orx::result_t expected = 0,
                                       const DnsQueryOptions* options = nullptr)
    {
        netloom::DnsAddressTexts out;
        EXPECT_EQ(resolver->Resolve(orx_test::Utf16(host), options, out), expected) << host;
        std::vector<std::string> plain = Plain(out);
        std::sort(plain.begin(), plain.end());
        return plain;
    }
    std::vector<std::string> Names(orx::objptr_t<IDnsReverseResolver>& resolver,
                                   const std::string& address, orx::result_t expected = 0)
    {
        netloom::DnsHostNames out;
        EXPECT_EQ(resolver->ReverseLookup(orx::string8_t(address.c_str()), nullptr, out),
                  expected)
            << address;
        return Plain(out);
    }
    void StopServer()
    {
        std::ifstream pid_file(folder + "/dnsmasq.pid");
        pid_t pid = 0;
        ASSERT_TRUE(pid_file >> pid);
        ASSERT_EQ(kill(pid, SIGTERM), 0);
        // Gone once no signal can reach it (it is no child of this process).
        for (int i = 0; i < 6000 && kill(pid, 0) == 0; ++i)
            usleep(10000);
        ASSERT_NE(kill(pid, 0), 0);
    }

    std::string folder;
};

TEST_F(DnsModuleInsideNamespace, DISABLED_ForwardQueries)
{
    orx::objptr_t<IDnsForwardResolver> resolver =
        Create<IDnsForwardResolver>(netloom::kDnsForwardResolverClassId);
    ASSERT_TRUE(resolver);
    EXPECT_EQ(Addresses(resolver, "localhost"), (std::vector<std::string>{"127.0.0.1", "::1"}));
    EXPECT_EQ(Addresses(resolver, "mail.test"),
              (std::vector<std::string>{"192.0.2.10", "2001:db8::10"}));
    EXPECT_EQ(Addresses(resolver, "MAIL.Test"),
              (std::vector<std::string>{"192.0.2.10", "2001:db8::10"}));
    EXPECT_EQ(Addresses(resolver, "bücher.test"), std::vector<std::string>{"192.0.2.20"});
    EXPECT_EQ(Addresses(resolver, "multi.test"),
              (std::vector<std::string>{"192.0.2.31", "192.0.2.32", "192.0.2.33"}));
    const DnsQueryOptions one{1, 0};
    EXPECT_EQ(Addresses(resolver, "multi.test", orx::sOk, &one).size(), 1u);
    EXPECT_EQ(Addresses(resolver, "nothing.test", orx::eUnspecifiedError),
              std::vector<std::string>{});
}

TEST_F(DnsModuleInsideNamespace, DISABLED_ReverseQueries)
{
    orx::objptr_t<IDnsReverseResolver> resolver =
        Create<IDnsReverseResolver>(netloom::kDnsReverseResolverClassId);
    ASSERT_TRUE(resolver);
    EXPECT_EQ(Names(resolver, "192.0.2.10"), std::vector<std::string>{"mail.test"});
    EXPECT_EQ(Names(resolver, "2001:db8::10"), std::vector<std::string>{"mail.test"});
    EXPECT_EQ(Names(resolver, "192.0.2.20"), std::vector<std::string>{"bücher.test"});
    // The PTR record of 192.0.2.66 names a host whose address is another.
    EXPECT_EQ(Names(resolver, "192.0.2.66", orx::eUnspecifiedError), std::vector<std::string>{});
    EXPECT_EQ(Names(resolver, "192.0.2.99", orx::eUnspecifiedError), std::vector<std::string>{});
}

// Last of the suite: it stops the server.
TEST_F(DnsModuleInsideNamespace, DISABLED_TheResolverFactorysResolversAnswerFromTheCache)
{
    orx_test::FactoryRegistryDouble registry;
    for (orx::clsid_t class_id :
         {netloom::kDnsForwardResolverClassId, netloom::kDnsReverseResolverClassId}) {
        orx::objptr_t<orx::IObjectFactory> factory =
            orx_test::FactoryOf(module, class_id, &services.locator);
        registry.RegisterFactory(class_id, factory.get());
    }
    orx::objptr_t<IDnsCache> cache = Create<IDnsCache>(netloom::kDnsCacheClassId);
    ASSERT_TRUE(cache);
    services.locator.Provide(orx::IFactoryRegistry::service_id, &registry);
    services.locator.Provide(IDnsCache::service_id, cache.get());
    orx::objptr_t<orx::IObjectFactory> factory =
        orx_test::FactoryOf(module, netloom::kDnsResolverFactoryClassId, &services.locator);
    orx::objptr_t<IDnsForwardResolver> forward;
    orx::objptr_t<IDnsReverseResolver> reverse;
    ASSERT_TRUE(dns_test::CreateBothDirections(*factory, &services.locator, forward, reverse));
    orx::objptr_t<IDnsForwardResolver> plain =
        Create<IDnsForwardResolver>(netloom::kDnsForwardResolverClassId);

    const std::vector<std::string> mail{"192.0.2.10", "2001:db8::10"};
    EXPECT_EQ(Addresses(forward, "mail.test"), mail);
    EXPECT_EQ(Names(reverse, "192.0.2.10"), std::vector<std::string>{"mail.test"});
    EXPECT_EQ(Addresses(forward, "nothing.test", orx::eUnspecifiedError),
              std::vector<std::string>{});
    StopServer();
    // The server is gone: only the cache can answer now.
    EXPECT_EQ(Addresses(plain, "mail.test", orx::eUnspecifiedError), std::vector<std::string>{});
    EXPECT_EQ(Addresses(forward, "mail.test"), mail);
    EXPECT_EQ(Names(reverse, "192.0.2.10"), std::vector<std::string>{"mail.test"});
    EXPECT_EQ(Addresses(forward, "nothing.test", orx::eNotFound), std::vector<std::string>{});
    EXPECT_NE(services.tracer.joined().find("dnscache\tfound in cache\n"), std::string::npos);

    forward.reset();
    reverse.reset();
    plain.reset();
    factory.reset();
    services.locator.Forget(IDnsCache::service_id);
    services.locator.Forget(orx::IFactoryRegistry::service_id);
    cache.reset();
    registry.UnregisterFactory(netloom::kDnsForwardResolverClassId);
    registry.UnregisterFactory(netloom::kDnsReverseResolverClassId);
}

}  // namespace
