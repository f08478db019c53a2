// The proxy detector as an outside module meets it: made through libnetloom's export by class
// id, over the services module's thread manager, with stand-ins of the host program's
// impersonation services; and, with the provider, in the provider's automatic mode.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "impersonation_stand_ins.h"
#include "netloom/iproxy_detector.h"
#include "netloom/proxy_provider_settings.h"
#include "orx/ithread_pool2_factory.h"
#include "orx_test/loaded_module.h"
#include "orx_test/stack_object.h"
#include "proxy_namespace.h"
#include "scripted_detector.h"
#include "services_threads.h"
#include "test_paths.h"

namespace {

using netloom::IProxyDetector;
using netloom::ProxyServerEntry;
using proxy_test::Described;
using proxy_test::kDetectorClassId;
using proxy_test::kProviderClassId;
using proxy_test::Journal;
using proxy_test::Proxy;
using Entries = std::vector<std::string>;
using ProxyList = orx::vector_t<ProxyServerEntry>;
using Texts = std::vector<std::string>;

constexpr std::uint32_t kNoLimit = 0xFFFFFFFFu;

const char kNotImplementedLine[] = "Warning: automatic proxy detection is not implemented";

// A thread manager whose pools cannot be made.
class RefusingThreads final : public orx_test::StackObject<orx::IThreadPool2Factory> {
public:
    // Copies the settings before refusing, so that the test can read them after the call. The out
    // pointer is not written, which leaves the caller only the result code to go by.
    orx::result_t CreateThreadPool2(const orx::ThreadPoolSettings* settings,
                                    orx::IThreadContextGenerator*, orx::IThreadPool2**) override
    {
        asked = *settings;
        return orx::eOutOfMemory;
    }

    orx::ThreadPoolSettings asked{};
};

ProxyList ListOf(std::initializer_list<ProxyServerEntry> entries)
{
    ProxyList list;
    for (const ProxyServerEntry& entry : entries)
        list.push_back(entry);
    return list;
}

class ProxyDetectorTest : public ::testing::Test {
protected:
    // The checks are fatal, so a body never runs without the module or its threads. No
    // impersonation service is provided here, and a detector made with this setup alone works as
    // the process.
    void SetUp() override
    {
        ASSERT_TRUE(module.loaded()) << module.error();
        ASSERT_TRUE(threads.manager());
        services.locator.Provide(orx::IThreadPool2Factory::interface_id, threads.manager());
    }
    void TearDown() override
    {
        // The answer is sFalse while a detector lives, so whatever a test made has to be released
        // by the end of its body. The body's local pointers are already gone at this point.
        EXPECT_EQ(module.CanUnload(), orx::sOk);
        EXPECT_EQ(impersonator.refs(), 0u);
        EXPECT_EQ(tokens.refs(), 0u);
        EXPECT_TRUE(tokens.AllTokensReleased());
        services.ExpectAllReleased();
    }

    orx::objptr_t<IProxyDetector> Create()
    {
        return orx_test::CreateFromModule<IProxyDetector>(module, kDetectorClassId,
                                                          &services.locator);
    }
    // The detection's result, the list that came back, and the level-800 lines it wrote.
    struct Detection {
        orx::result_t result;
        Entries proxies;
        Texts lines;
    };
    // Passes 1 as the type mask, the HTTP value that the detector insists on. The tracer is
    // cleared first, so the lines belong to this detection alone, and later LinesAt calls in a
    // test also see only what came after that.
    Detection Detect(IProxyDetector& detector, const std::string& url,
                     std::uint32_t timeout = kNoLimit)
    {
        services.tracer.clear();
        // The list starts with one entry, so an empty result proves that the detector emptied it.
        ProxyList proxies = ListOf({Proxy(u"before", 1)});
        const orx::result_t result =
            detector.Detect(orx_test::Utf16(url), 1, timeout, &proxies);
        return {result, Described(proxies), LinesAt(800)};
    }
    Texts LinesAt(std::uint32_t level) { return services.tracer.texts_at(level); }
    // A detector whose first `held` impersonations wait for `gate`.
    orx::objptr_t<IProxyDetector> CreateHeld(int held, const orx_test::Gate& gate)
    {
        impersonator.HoldFirst(held, &gate);
        // Has to come before Create, because the detector looks for the service while it is being
        // made.
        services.locator.Provide(netloom::IUserImpersonator::interface_id, &impersonator);
        return Create();
    }

    orx_test::LoadedModule module{test_paths::kNetloomModule};
    proxy_test::ServicesThreads threads;
    orx_test::ModuleServices services;
    Journal journal;
    proxy_test::StandInImpersonator impersonator{journal};
    proxy_test::StandInTokenProvider tokens{journal};
};

TEST_F(ProxyDetectorTest, IsMadeWithItsPoolAndAnswersItsTwoInterfaces)
{
    orx::objptr_t<IProxyDetector> detector = Create();
    ASSERT_TRUE(detector);
    EXPECT_EQ(module.CanUnload(), orx::sFalse);
    // No impersonation service: the detector works as the process.
    EXPECT_EQ(LinesAt(600),
              Texts{"ProxyDetector: FAIL to get user impersonator: 0x80000001"});
    void* out = nullptr;
    for (orx::iid_t iid : {0u, 0xF6664E8Du, 0x93ADC311u}) {
        ASSERT_EQ(detector->QueryInterface(iid, &out), orx::sOk) << std::hex << iid;
        // Each successful query adds a reference that the caller has to give back. One kept here
        // would hold the detector alive and fail the unload check in TearDown.
        static_cast<orx::IObject*>(out)->Release();
    }
    // Points at something on purpose, so the null check below shows that a refused query clears
    // the pointer.
    out = &services;
    EXPECT_EQ(detector->QueryInterface(0x7EEC5F72, &out), orx::eNoInterface);
    EXPECT_EQ(out, nullptr);
}

TEST_F(ProxyDetectorTest, WithoutThreadsNoDetectorIsMade)
{
    // Takes back what SetUp provided. The factory is then called directly, because the test needs
    // the result code of the creation and not just a missing object.
    services.locator.Forget(orx::IThreadPool2Factory::interface_id);
    orx::objptr_t<orx::IObjectFactory> factory =
        orx_test::FactoryOf(module, kDetectorClassId, &services.locator);
    ASSERT_TRUE(factory);
    void* out = &services;
    EXPECT_EQ(factory->CreateInstance(&services.locator, IProxyDetector::interface_id, &out),
              orx::eNotSupported);
    EXPECT_EQ(LinesAt(300),
              (Texts{"ProxyDetector: thread pool factory is not available: 0x80000001",
                     "Failed to construct object; result = 80000042"}));

    RefusingThreads refusing;
    services.locator.Provide(orx::IThreadPool2Factory::interface_id, &refusing);
    services.tracer.clear();
    // The caller gets eNotSupported again. The pool's own refusal, eOutOfMemory, shows up only in
    // the trace, as 0x80000041.
    EXPECT_EQ(factory->CreateInstance(&services.locator, IProxyDetector::interface_id, &out),
              orx::eNotSupported);
    EXPECT_EQ(LinesAt(300), (Texts{"ProxyDetector: thread pool is not available: 0x80000041",
                                   "Failed to construct object; result = 80000042"}));
    // Up to three threads, none kept, an unbounded queue, no waiting for threads to start.
    EXPECT_EQ(refusing.asked.minimumThreads, 0u);
    EXPECT_EQ(refusing.asked.maximumThreads, 3u);
    EXPECT_EQ(refusing.asked.taskQueueMaxLength, 0xFFFFFFFFu);
    EXPECT_EQ(refusing.asked.idleTimeout, 0u);
    EXPECT_TRUE(refusing.asked.asyncReservation);
    factory.reset();
    EXPECT_EQ(module.CanUnload(), orx::sOk);
}

TEST_F(ProxyDetectorTest, TracesItsSettingsAndRefusesOtherProxyTypes)
{
    orx::objptr_t<IProxyDetector> detector = Create();
    ASSERT_TRUE(detector);
    auto settings = orx::objptr_t<netloom::IProxyDetectorSettings>();
    ASSERT_EQ(detector->QueryInterface(netloom::IProxyDetectorSettings::interface_id,
                                       reinterpret_cast<void**>(settings.Ref())),
              orx::sOk);
    services.tracer.clear();
    // The flags are traced in the order of the arguments: true and false become 1 and 0.
    EXPECT_EQ(settings->SetSettings(true, false), orx::sOk);
    EXPECT_EQ(LinesAt(600), Texts{"ProxyDetector: settings: use IE - 1, proxy for locals - 0"});

    ProxyList proxies = ListOf({Proxy(u"kept", 1)});
    services.tracer.clear();
    // A mask of 3 is refused before the list is touched, so "kept" stays. A detection that starts
    // and then fails empties the list instead.
    EXPECT_EQ(detector->Detect(orx::string_t(u"http://h.test/"), 3, 0, &proxies),
              orx::eInvalidArg);
    EXPECT_EQ(Described(proxies), Entries{"kept:1///0"});
    // The text holds the position of the check in the detector's source, 201, so moving that check
    // means changing this line.
    EXPECT_EQ(LinesAt(300), Texts{"netloom/source/proxy_settings_provider/proxy_detector:201("
                                  "typeMask == proxy_type::HTTP),(bool) failed: result = 0"});
    EXPECT_EQ(detector->Detect(orx::string_t(u"http://h.test/"), 1, 0, nullptr),
              orx::eInvalidArg);
}

TEST_F(ProxyDetectorTest, LocalAndEmptyAddressesGoDirect)
{
    orx::objptr_t<IProxyDetector> detector = Create();
    ASSERT_TRUE(detector);
    struct Case {
        std::string url;
        // The limits are mixed to cover both ways of running: 0 and kNoLimit stay on the calling
        // thread, 5000 goes through the pool.
        std::uint32_t timeout;
        Texts lines;
    };
    const Case cases[] = {
        {"http://127.0.0.1/a", kNoLimit,
         {"Direct connection is used for local address 'http://127.0.0.1/a' (loopback IPv4 "
          "address)"}},
        {"http://[::1]:8080/", 5000,
         {"Direct connection is used for local address 'http://[::1]:8080/' (loopback IPv6 "
          "address)"}},
        // The whole user information goes, up to the last "@" of the authority.
        {"http://u:secret@x@127.0.0.1/?token=t", kNoLimit,
         {"Direct connection is used for local address 'http://127.0.0.1/' (loopback IPv4 "
          "address)"}},
        {"url:u:secret@x@[::1]/", 0,
         {"Direct connection is used for local address 'url:[::1]/' (loopback IPv6 address)"}},
        {"http://u:secret@@/", 0, {"Direct connection is used for empty address 'http:///'"}},
        // The prefix is not parsed, but traced.
        {"URL:127.0.0.1:81", 0,
         {"Direct connection is used for local address 'URL:127.0.0.1:81' (loopback IPv4 "
          "address)"}},
        {"", 0, {"Direct connection is used for empty address ''"}},
        {"uRl:", 5000, {"Direct connection is used for empty address 'uRl:'"}},
        {"mailto:someone?subject=s3cret", 0,
         {"Direct connection is used for empty address 'mailto:someone'"}},
    };
    for (const Case& c : cases) {
        const Detection detection = Detect(*detector, c.url, c.timeout);
        EXPECT_EQ(detection.result, orx::sOk) << c.url;
        // An empty list together with sOk stands for a direct connection.
        EXPECT_EQ(detection.proxies, Entries{}) << c.url;
        EXPECT_EQ(detection.lines, c.lines) << c.url;
    }
}

TEST_F(ProxyDetectorTest, OtherHostsAreNotDetectedAndTheDetectionSaysSo)
{
    orx::objptr_t<IProxyDetector> detector = Create();
    ASSERT_TRUE(detector);
    orx::objptr_t<netloom::IProxyDetectorSettings> settings;
    ASSERT_EQ(detector->QueryInterface(netloom::IProxyDetectorSettings::interface_id,
                                       reinterpret_cast<void**>(settings.Ref())),
              orx::sOk);
    settings->SetSettings(false, true);
    const Detection detection = Detect(*detector, "http://u:pw@127.0.0.1/?k=v");
    EXPECT_EQ(detection.result, orx::eNotImplemented);
    EXPECT_EQ(detection.proxies, Entries{});
    EXPECT_EQ(detection.lines,
              (Texts{kNotImplementedLine,
                     "Failed to detect proxy server address automatically, direct connection is "
                     "used for 'http://127.0.0.1/'"}));
    // Only the query is dropped from the end: "/p?token=t#f" is traced as "/p#f", with the
    // fragment kept.
    const Detection two_ats = Detect(*detector, "http://u:secret@x@192.0.2.1:81/p?token=t#f");
    EXPECT_EQ(two_ats.lines,
              (Texts{kNotImplementedLine,
                     "Failed to detect proxy server address automatically, direct connection is "
                     "used for 'http://192.0.2.1:81/p#f'"}));
    // A URL the parser refuses: its code, the exception traced, an emptied list.
    const Detection refused = Detect(*detector, "http://[::1/");
    EXPECT_EQ(refused.result, orx::eUnknownException);
    EXPECT_EQ(refused.proxies, Entries{});
    EXPECT_EQ(LinesAt(300).size(), 1u) << services.tracer.joined();
}

TEST_F(ProxyDetectorTest, ImpersonatesAroundEachDetection)
{
    services.locator.Provide(netloom::IUserImpersonator::interface_id, &impersonator);
    orx::objptr_t<IProxyDetector> detector = Create();
    ASSERT_TRUE(detector);
    // Creation traces no complaint about a missing impersonator this time, since the service was
    // provided before it.
    EXPECT_EQ(LinesAt(600), Texts{});
    // The journal adds this text to each event, here the number of level-800 lines traced so far.
    // Detect clears the tracer, so "impersonate 0" followed by "revert 1" means that one line was
    // written between the calls. With a limit of 5000 the function runs on a pool thread.
    impersonator.Observe([&] { return std::to_string(LinesAt(800).size()); });
    for (std::uint32_t timeout : {kNoLimit, 5000u}) {
        journal.Clear();
        const Detection detection = Detect(*detector, "http://127.0.0.1/", timeout);
        EXPECT_EQ(detection.result, orx::sOk);
        // The detection's line comes between the two calls.
        EXPECT_EQ(journal.events(), (Texts{"impersonate 0", "revert 1"})) << timeout;
    }
    const std::vector<std::thread::id> threads_used = impersonator.impersonating_threads();
    ASSERT_EQ(threads_used.size(), 2u);
    // The entries follow the loop: the call without a limit worked on this thread, the one with
    // 5000 on another, which lets the caller stop waiting while the work goes on.
    EXPECT_EQ(threads_used[0], std::this_thread::get_id());
    EXPECT_NE(threads_used[1], std::this_thread::get_id());

    // A failed impersonation: its code, no detection, an emptied list.
    impersonator.Answer(orx::eUnspecifiedError, orx::sOk);
    journal.Clear();
    const Detection failed = Detect(*detector, "http://127.0.0.1/");
    EXPECT_EQ(failed.result, orx::eUnspecifiedError);
    EXPECT_EQ(failed.proxies, Entries{});
    EXPECT_EQ(failed.lines, Texts{});
    // No revert follows, because the impersonation never took hold.
    EXPECT_EQ(journal.events(), Texts{"impersonate 0"});
    ASSERT_EQ(LinesAt(300).size(), 1u);
    EXPECT_NE(LinesAt(300)[0].find("impersonation_helper"), std::string::npos) << LinesAt(300)[0];

    // A failed revert fails the detection.
    impersonator.Answer(orx::sOk, orx::eAccessDenied);
    const Detection unreverted = Detect(*detector, "http://127.0.0.1/");
    // The detection itself went well, but the code of the revert replaces its sOk.
    EXPECT_EQ(unreverted.result, orx::eAccessDenied);
    EXPECT_EQ(LinesAt(300).size(), 1u) << services.tracer.joined();
}

TEST_F(ProxyDetectorTest, ATokenProviderServesWhenThereIsNoUserImpersonator)
{
    services.locator.Provide(netloom::ITokenProvider::interface_id, &tokens);
    orx::objptr_t<IProxyDetector> detector = Create();
    ASSERT_TRUE(detector);
    EXPECT_EQ(Detect(*detector, "http://127.0.0.1/").result, orx::sOk);
    // The revert token is made before the user token is put on, so the way back exists before the
    // thread changes identity.
    EXPECT_EQ(journal.events(), (Texts{"create user token", "create revert token",
                                       "user token impersonate", "revert token impersonate"}));
}

TEST_F(ProxyDetectorTest, ATimeOutGivesUpOnAQueuedDetectionWhichThenNeverRuns)
{
    orx_test::Gate gate;
    // Three is the pool's maximum number of threads, so with three detections held a fourth can
    // only queue.
    orx::objptr_t<IProxyDetector> detector = CreateHeld(3, gate);
    ASSERT_TRUE(detector);

    std::vector<std::thread> callers;
    // Starts with an error code, so a caller that never stored its result would fail the
    // comparison with 0 at the end.
    std::vector<orx::result_t> results(3, orx::eUnexpected);
    for (int i = 0; i < 3; ++i)
        callers.emplace_back([&, i] {
            ProxyList proxies;
            // The limit of 60000 sends the detection to the pool and leaves ample time to open the
            // gate. Each thread writes only its own slot of a vector that keeps its size, so no
            // lock is needed.
            results[i] = detector->Detect(orx::string_t(u"http://127.0.0.1/"), 1, 60000,
                                          &proxies);
        });
    // The pool's three threads are held.
    ASSERT_TRUE(journal.WaitFor("impersonate", 3));

    ProxyList untouched = ListOf({Proxy(u"kept", 1)});
    // With every pool thread held this one stays in the queue until its limit of 1 runs out. The
    // list is left as it was, unlike after a detection that ran and failed.
    EXPECT_EQ(detector->Detect(orx::string_t(u"http://127.0.0.1/"), 1, 1, &untouched),
              orx::eOperationTimeout);
    EXPECT_EQ(Described(untouched), Entries{"kept:1///0"});
    // No time limit: on this thread, beside the full pool.
    ProxyList inline_result = ListOf({Proxy(u"kept", 1)});
    // A limit of 0 means none, so this runs here at once. The gate stops only the first three
    // impersonations, and this is the fourth.
    EXPECT_EQ(detector->Detect(orx::string_t(u"http://127.0.0.1/"), 1, 0, &inline_result),
              orx::sOk);
    EXPECT_EQ(Described(inline_result), Entries{});
    // Three held and one on this thread. The detection that timed out is missing from the count.
    EXPECT_EQ(journal.Count("impersonate"), 4);

    gate.Open();
    for (std::thread& caller : callers)
        caller.join();
    EXPECT_EQ(results, (std::vector<orx::result_t>{0, 0, 0}));
    // The last release waits for the pool's work, so afterwards no leftover detection can start
    // and the counts below are final.
    detector.reset();
    // The queued detection was withdrawn: it never ran.
    EXPECT_EQ(journal.Count("impersonate"), 4);
    EXPECT_EQ(journal.Count("revert"), 4);
}

TEST_F(ProxyDetectorTest, TheLastReleaseWaitsForRunningDetections)
{
    orx_test::Gate gate;
    orx::objptr_t<IProxyDetector> detector = CreateHeld(1, gate);
    ASSERT_TRUE(detector);
    // Given up on once it runs: the detection goes on on its pool thread.
    for (int attempt = 0; attempt < 100 && journal.Count("impersonate") == 0; ++attempt) {
        ProxyList proxies;
        // A try that runs out while still queued is withdrawn, so the loop repeats until one has
        // reached the gate. That one also times out for its caller, but stays on its pool thread.
        EXPECT_EQ(detector->Detect(orx::string_t(u"http://127.0.0.1/"), 1, 20, &proxies),
                  orx::eOperationTimeout);
    }
    ASSERT_TRUE(journal.WaitFor("impersonate", 1));
    // The release needs a thread of its own: it blocks until the held detection ends, and the gate
    // that lets it end is opened by this thread. Releasing here would wait forever.
    std::thread releaser([&] {
        detector.reset();
        journal.Add("released");
    });
    // Gives a release that does not wait 50 milliseconds to show itself in the journal.
    timespec pause{0, 50 * 1000 * 1000};
    nanosleep(&pause, nullptr);
    EXPECT_EQ(journal.Count("released"), 0);
    gate.Open();
    releaser.join();
    const Texts events = journal.events();
    // Being last, "released" comes after the revert of the held detection, so the release did not
    // return before the work was done.
    EXPECT_EQ(events.back(), "released");
    EXPECT_EQ(journal.Count("revert"), journal.Count("impersonate"));
}

// With the settings provider in automatic mode: the detector cannot detect, so the provider
// falls back to its configured proxy; without one it reports the failure.
TEST_F(ProxyDetectorTest, TheProviderFallsBackToItsConfiguredProxy)
{
    orx::objptr_t<IProxyDetector> detector = Create();
    ASSERT_TRUE(detector);
    // Registered under service_id, not under interface_id like the thread manager and the
    // impersonation services. The provider finds the detector there.
    services.locator.Provide(IProxyDetector::service_id, detector.get());
    auto provider = orx_test::CreateFromModule<netloom::IProxySettingsProvider>(
        module, kProviderClassId, &services.locator);
    ASSERT_TRUE(provider);
    orx::objptr_t<netloom::IProxySettingsProviderSettings> settings;
    ASSERT_EQ(provider->QueryInterface(netloom::IProxySettingsProviderSettings::interface_id,
                                       reinterpret_cast<void**>(settings.Ref())),
              orx::sOk);
    netloom::ProxyProviderSettings record;
    record.mode = netloom::kProxyModeAutomatic;
    // An empty host and port 0 stand for no configured proxy, so nothing is left to fall back to.
    record.proxy = Proxy(u"", 0);
    // Without this the loopback address below would be answered with a direct connection and never
    // reach the failing detection.
    record.proxyForLocals = 1;
    ASSERT_EQ(settings->SetSettings(&record), orx::sOk);
    // The provider handed its flags to the detector.
    const Texts important = LinesAt(600);
    ASSERT_GE(important.size(), 2u);
    // The detector's line is next to last, because one more line of this level follows it.
    EXPECT_EQ(important[important.size() - 2],
              "ProxyDetector: settings: use IE - 1, proxy for locals - 1");
    ProxyList proxies;
    EXPECT_EQ(provider->ResolveProxy(orx::string_t(u"http://127.0.0.1/"), 1, 5000, &proxies),
              orx::eNotImplemented);
    EXPECT_EQ(Described(proxies), Entries{});

    record.proxy = Proxy(u"p.test", 3128);
    ASSERT_EQ(settings->SetSettings(&record), orx::sOk);
    EXPECT_EQ(provider->ResolveProxy(orx::string_t(u"http://127.0.0.1/"), 1, 5000, &proxies),
              orx::sOk);
    EXPECT_EQ(Described(proxies), Entries{"p.test:3128///0"});
    settings.reset();
    provider.reset();
    // Removes the locator's entry while the detector is still alive, so the entry is gone before
    // the detector's last release and before TearDown checks the services.
    services.locator.Forget(IProxyDetector::service_id);
}

TEST(ProxyDetectorNamespace, HostsThatDoNotResolveInANamespaceOfItsOwn)
{
    // The pattern has to follow the name of the fixture below.
    EXPECT_EQ(proxy_test::RunInProxyNamespace("ProxyDetectorInsideNamespace.*"), 0)
        << "90-95: the namespace could not be set up";
}

// The cases below run only inside the namespace, started by the case above.
class ProxyDetectorInsideNamespace : public ProxyDetectorTest {
protected:
    // The fatal check returns at once outside the namespace, so the base setup is not reached and
    // the body does not run.
    void SetUp() override
    {
        ASSERT_TRUE(proxy_test::InsideProxyNamespace());
        // The override replaces the base version, so it has to be called by hand. Without it the
        // locator would have no thread manager and no detector could be made.
        ProxyDetectorTest::SetUp();
    }
};

TEST_F(ProxyDetectorInsideNamespace, DISABLED_NamesAndNetworks)
{
    orx::objptr_t<IProxyDetector> detector = Create();
    ASSERT_TRUE(detector);
    // A name that does not resolve counts as not local, so it goes on to the detection and ends in
    // the same way as a remote host.
    const Detection unresolved = Detect(*detector, "http://nothing.test/x", 5000);
    EXPECT_EQ(unresolved.result, orx::eNotImplemented);
    EXPECT_EQ(unresolved.proxies, Entries{});
    EXPECT_EQ(unresolved.lines,
              (Texts{kNotImplementedLine,
                     "Failed to detect proxy server address automatically, direct connection is "
                     "used for 'http://nothing.test/x'"}));
    EXPECT_EQ(Detect(*detector, "http://loopback.test/").lines,
              Texts{"Direct connection is used for local address 'http://loopback.test/' "
                    "(loopback IPv4 address)"});
    // The address has no scheme, yet its host is told apart from the port, and the text is traced
    // as written. The parentheses repeat the checker's reason, here the one that comes with a
    // match on an interface's network.
    EXPECT_EQ(Detect(*detector, "far.test:8080").lines,
              Texts{"Direct connection is used for local address 'far.test:8080' (not "
                    "implemeted for current platform)"});
}

}  // namespace
