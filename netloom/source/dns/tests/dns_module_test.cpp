// The DNS classes of libnetloom as a host meets them: the module opened by its file name and used
// through its exports; and, inside a network namespace of the test's own, resolving through the
// system resolver against a DNS server that the test starts there.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "dns_class_ids.h"
#include "dns_test_texts.h"
#include "idns_cache.h"
#include "idns_cache_settings.h"
#include "idns_resolver_event_source.h"
#include "idns_resolver_settings.h"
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
// Inside the namespace, where nothing else listens: the server forwards the names of slow.test
// there, to a peer that never answers.
constexpr std::uint16_t kSilentServerPort = 5300;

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
              // Decoded, its first label would hold U+202E and show "lapyap" as "paypal".
              "host-record=xn--moclapyap-ih0e.test,192.0.2.40\n"
              // An address whose PTR record claims a name that is not its own.
              "ptr-record=66.2.0.192.in-addr.arpa,bank.test\n"
              "host-record=bank.test,192.0.2.1\n"
              "server=/slow.test/127.0.0.1#" + std::to_string(kSilentServerPort) + "\n");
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
    EXPECT_EQ(Names(resolver, "192.0.2.40"), std::vector<std::string>{"xn--moclapyap-ih0e.test"});
    // The PTR record of 192.0.2.66 names a host whose address is another.
    EXPECT_EQ(Names(resolver, "192.0.2.66", orx::eUnspecifiedError), std::vector<std::string>{});
    EXPECT_EQ(Names(resolver, "192.0.2.99", orx::eUnspecifiedError), std::vector<std::string>{});
}

// A peer that takes the queries the server forwards to it and never answers them.
class SilentDnsServer {
public:
    SilentDnsServer() : socket_(socket(AF_INET, SOCK_DGRAM, 0))
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(kSilentServerPort);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bound_ = socket_ >= 0 &&
                 bind(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    }
    SilentDnsServer(const SilentDnsServer&) = delete;
    SilentDnsServer& operator=(const SilentDnsServer&) = delete;
    ~SilentDnsServer()
    {
        if (socket_ >= 0)
            close(socket_);
    }
    bool bound() const { return bound_; }

private:
    int socket_;
    bool bound_ = false;
};

// Through the module's own objects: callers of a name whose query runs wait for it, each for its
// own time-out in milliseconds, and none of them queries as well.
TEST_F(DnsModuleInsideNamespace, DISABLED_CallersOfASlowNameShareItsQueryWhateverTheirTimeOuts)
{
    const SilentDnsServer silent;
    ASSERT_TRUE(silent.bound());
    orx::objptr_t<IDnsCache> cache = Create<IDnsCache>(netloom::kDnsCacheClassId);
    ASSERT_TRUE(cache);
    const auto caching_resolver = [&](std::uint32_t milliseconds) {
        orx::objptr_t<IDnsForwardResolver> plain =
            Create<IDnsForwardResolver>(netloom::kDnsForwardResolverClassId);
        orx::objptr_t<IDnsForwardResolver> caching;
        orx::objptr_t<netloom::IDnsResolverSettings> settings;
        if (plain && orx::Succeeded(cache->WrapForwardResolver(plain.get(), caching.Ref())) &&
            orx::Succeeded(caching->QueryInterface(netloom::IDnsResolverSettings::interface_id,
                                                   reinterpret_cast<void**>(settings.Ref())))) {
            EXPECT_EQ(settings->SetTimeout(&milliseconds), orx::sOk);
        }
        return caching;
    };
    orx::objptr_t<IDnsForwardResolver> patient = caching_resolver(5000);
    orx::objptr_t<IDnsForwardResolver> impatient = caching_resolver(300);
    ASSERT_TRUE(patient && impatient);
    const orx::string_t host = orx_test::Utf16("mail.slow.test");
    const auto traced = [&](const std::string& text, int count) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            int seen = 0;
            for (const orx_test::TracedLine& line : services.tracer.lines())
                seen += line.text == text;
            if (seen >= count)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    };

    // The first caller's query goes to the system resolver, which gives up after its 1 s.
    std::atomic<orx::result_t> first_result{orx::eUnexpected};
    std::atomic<orx::result_t> second_result{orx::eUnexpected};
    std::thread first([&] {
        netloom::DnsAddressTexts out;
        first_result = patient->Resolve(host, nullptr, out);
    });
    EXPECT_TRUE(traced("dnscache\tnot found in cache - query resolver", 1));
    std::thread second([&] {
        netloom::DnsAddressTexts out;
        second_result = patient->Resolve(host, nullptr, out);
    });
    EXPECT_TRUE(traced("dnscache\tfound in cache - query is in progress - waiting", 1));
    // A caller that waits 300 ms gives up after them, and the query still runs then.
    const auto start = std::chrono::steady_clock::now();
    netloom::DnsAddressTexts out;
    EXPECT_EQ(impatient->Resolve(host, nullptr, out), orx::eOperationTimeout);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
    first.join();
    second.join();
    // The second caller has the first one's answer, not one of its own.
    EXPECT_EQ(first_result, orx::eUnspecifiedError);
    EXPECT_EQ(second_result, orx::eNotFound);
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
