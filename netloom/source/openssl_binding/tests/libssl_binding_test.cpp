// The libssl binding as the network module carries it, in the binding probe: where it looks for
// the library, what it binds when the library is the installed OpenSSL 3.0, and what it does
// with a library that lacks a name.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "binding_test_events.h"
#include "library_names.h"
#include "probe_module.h"
#include "test_paths.h"

namespace {

using netloom_test::CountOf;
using netloom_test::Events;
using netloom_test::kModulePathFailure;
using netloom_test::kOpenFailure;
using netloom_test::OfKind;
using netloom_test::ProbeModule;
using netloom_test::TakeBindingEvents;

constexpr const char* kSslLoaderName = "libssl.so.3";

// The probe with the libssl binding's defaults; libcrypto is always bound first, from the
// installed library.
class SslProbe : public ProbeModule {
public:
    void PutBeside(const char* library, const std::string& name = "libssl.so") const
    {
        ProbeModule::PutBeside(library, name);
    }
    // A libcrypto failure is returned as it is, and libssl is then not tried. Calling this again
    // after a libssl failure is fine, as the libcrypto load returns at once when it is already
    // bound.
    std::string Load() const
    {
        const std::string crypto = ProbeModule::Load("probe_load_crypto");
        return crypto.empty() ? ProbeModule::Load("probe_load_ssl") : crypto;
    }
    // The address that the binding's table holds for the name, null while nothing is bound.
    const void* Entry(const char* name) const
    {
        return Export<ProbeEntry>("probe_ssl_entry")(name);
    }
    long Check(const char* name) const { return Export<ProbeCheck>("probe_ssl_check")(name); }
};

// The address that the library at `path` (already open in this process) has for `name`.
const void* AddressIn(const std::string& path, const char* name)
{
    // RTLD_NOLOAD gives a handle only for a library that is already open, so a wrong path yields
    // null instead of a second copy. The handle still counts as a reference, which the dlclose
    // below gives back.
    void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    EXPECT_NE(library, nullptr) << path;
    if (!library)
        return nullptr;
    void* address = ::dlsym(library, name);
    ::dlclose(library);
    // Still valid after the dlclose, because the binding under test keeps the library open.
    return address;
}

TEST(LibsslBindingLoad, OpensTheLibraryBesideTheModuleOnceAndLooksEveryNameUpInOrder)
{
    SslProbe probe;
    probe.PutBeside(test_paths::kStandInSsl);
    // The base Load is named in full because SslProbe::Load would bind both libraries in one call,
    // leaving no point at which to drop libcrypto's events.
    ASSERT_EQ(probe.ProbeModule::Load("probe_load_crypto"), "");
    TakeBindingEvents();
    ASSERT_EQ(probe.ProbeModule::Load("probe_load_ssl"), "");
    const Events events = TakeBindingEvents();
    EXPECT_EQ(OfKind(events, "dlopen"), Events{probe.Beside("libssl.so") + " 2"});
    EXPECT_EQ(CountOf(events, "libssl loaded"), 1u);
    EXPECT_EQ(OfKind(events, "dlsym"), netloom_test::LibsslNamesKeptAsTestData());
    // The library's own functions, each in its entry.
    for (const std::string& name : netloom_test::LibsslNamesKeptAsTestData())
        EXPECT_EQ(probe.Entry(name.c_str()), AddressIn(probe.Beside("libssl.so"), name.c_str()))
            << name;
    EXPECT_EQ(probe.Check("SSL_library_init"), 1);

    // A second load opens, looks up and locks nothing.
    const long locks = probe.Export<ProbeCount>("probe_mutex_locks")();
    // The lock count must not move: the loaded flag alone has to answer a repeated load, before
    // the mutex is reached.
    ASSERT_EQ(probe.ProbeModule::Load("probe_load_ssl"), "");
    EXPECT_EQ(probe.Export<ProbeCount>("probe_mutex_locks")(), locks);
    EXPECT_EQ(TakeBindingEvents(), Events{});
}

TEST(LibsslBindingLoad, ThirtyTwoThreadsLoadingAtOnceOpenTheLibraryOnce)
{
    SslProbe probe;
    probe.PutBeside(test_paths::kStandInSsl);
    // Bound before the threads start, so that they compete for the libssl binding alone.
    ASSERT_EQ(probe.ProbeModule::Load("probe_load_crypto"), "");
    TakeBindingEvents();
    std::atomic<int> waiting{32};
    std::vector<std::future<std::string>> loads;
    for (int i = 0; i < 32; ++i) {
        // Must be a real thread: a deferred task would wait at the gate for others that had not
        // been started.
        loads.push_back(std::async(std::launch::async, [&] {
            waiting.fetch_sub(1);
            while (waiting.load() > 0)
                std::this_thread::yield();
            return probe.ProbeModule::Load("probe_load_ssl");
        }));
    }
    for (std::future<std::string>& load : loads)
        EXPECT_EQ(load.get(), "");
    const Events events = TakeBindingEvents();
    EXPECT_EQ(OfKind(events, "dlopen"), Events{probe.Beside("libssl.so") + " 2"});
    // The 70 rows once; a table filled twice would give 140.
    EXPECT_EQ(OfKind(events, "dlsym").size(), 70u);
}

TEST(LibsslBindingLoad, TheModulesFolderFirstThenTheLoadersLibssl)
{
    struct Case {
        const char* module_path;
        const char* beside;
    };
    const Case cases[] = {
        {"/opt/x/libnetloom.so", "/opt/x/libssl.so"},
        {"/libnetloom.so", "/libssl.so"},
        {"libnetloom.so", "libssl.so"},
    };
    for (const Case& c : cases) {
        SslProbe probe;
        // Comes before the false path is set, so that libcrypto is still looked for in the probe's
        // real folder.
        ASSERT_EQ(probe.ProbeModule::Load("probe_load_crypto"), "");
        probe.Export<ProbeFakeModulePath>("probe_fake_module_path")(c.module_path);
        // Makes the first choice fail whatever the system holds, which matters most for the bare
        // "libssl.so" that the loader would search for.
        probe.Export<ProbeRefuseOpen>("probe_refuse_open")(c.beside);
        TakeBindingEvents();
        ASSERT_EQ(probe.ProbeModule::Load("probe_load_ssl"), "") << c.module_path;
        EXPECT_EQ(OfKind(TakeBindingEvents(), "dlopen"),
                  (Events{std::string(c.beside) + " 2", std::string(kSslLoaderName) + " 2"}))
            << c.module_path;
    }
}

TEST(LibsslBindingLoad, NoLibraryAnywhereFailsWithTheOpenTextUntilOneIsPutBesideTheModule)
{
    SslProbe probe;
    ASSERT_EQ(probe.ProbeModule::Load("probe_load_crypto"), "");
    TakeBindingEvents();
    probe.Export<ProbeRefuseOpen>("probe_refuse_open")(kSslLoaderName);
    EXPECT_EQ(probe.ProbeModule::Load("probe_load_ssl"), kOpenFailure);
    // From here the first choice exists as a file but cannot be opened, which must lead to the
    // same failure as a missing one.
    probe.PutNotALibraryBeside("libssl.so");
    EXPECT_EQ(probe.ProbeModule::Load("probe_load_ssl"), kOpenFailure);
    // One take covers both failed loads: neither had a library from which to ask a name.
    EXPECT_EQ(OfKind(TakeBindingEvents(), "dlsym"), Events{});

    probe.PutBeside(test_paths::kStandInSsl);
    EXPECT_EQ(probe.ProbeModule::Load("probe_load_ssl"), "");
    // The loader's name is still refused, so this success comes from the module's folder alone.
    EXPECT_EQ(OfKind(TakeBindingEvents(), "dlopen"), Events{probe.Beside("libssl.so") + " 2"});
}

TEST(LibsslBindingLoad, AnUnknownModuleFileOpensNothing)
{
    SslProbe probe;
    ASSERT_EQ(probe.ProbeModule::Load("probe_load_crypto"), "");
    // Set only after libcrypto is bound, since its load asks for the module's file too and would
    // fail first.
    probe.Export<ProbeFailModulePath>("probe_fail_module_path")(true);
    TakeBindingEvents();
    EXPECT_EQ(probe.ProbeModule::Load("probe_load_ssl"), kModulePathFailure);
    EXPECT_EQ(OfKind(TakeBindingEvents(), "dlopen"), Events{});
}

// OpenSSL 3.0 dropped six of the names: they are bound by their 3.0 names or served by the
// module's replacements, which call what 3.0 has in their place or fail as the function fails.
TEST(LibsslBindingLoad, TheInstalledLibsslWithTheNamesThatOpenSsl3Dropped)
{
    SslProbe probe;
    ASSERT_EQ(probe.Load(), "");
    // With RTLD_NOLOAD this also proves that the binding has the installed library open.
    void* installed = ::dlopen(kSslLoaderName, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(installed, nullptr);
    // Renamed functions are bound straight to their successors, with no replacement in between, so
    // the addresses must be equal.
    EXPECT_EQ(probe.Entry("SSLv23_client_method"), ::dlsym(installed, "TLS_client_method"));
    EXPECT_EQ(probe.Entry("SSLv23_server_method"), ::dlsym(installed, "TLS_server_method"));
    EXPECT_EQ(probe.Entry("SSL_get_peer_certificate"),
              ::dlsym(installed, "SSL_get1_peer_certificate"));
    EXPECT_EQ(probe.Entry("SSL_new"), ::dlsym(installed, "SSL_new"));
    // An entry that is filled although the library lacks the name can only be the module's own
    // replacement.
    for (const char* replaced : {"SSL_library_init", "SSL_load_error_strings",
                                 "SSLv3_client_method", "SSL_CTX_get_ex_new_index"}) {
        EXPECT_NE(probe.Entry(replaced), nullptr) << replaced;
        EXPECT_EQ(::dlsym(installed, replaced), nullptr) << replaced;
    }
    ::dlclose(installed);

    EXPECT_EQ(probe.Check("SSL_library_init"), 1);
    EXPECT_EQ(probe.Check("SSL_load_error_strings"), 1);
    EXPECT_EQ(probe.Check("SSLv3_client_method"), 1);
    // This name has no row in the table; the module's own function answers null without asking a
    // library.
    EXPECT_EQ(probe.Check("SSLv2_client_method"), 1);
    EXPECT_EQ(probe.Check("SSL_CTX_get_ex_new_index"), 1);
}

TEST(LibsslBindingLoad, ALibraryWithoutTheAlpnSelectionStillBindsTheOtherNames)
{
    SslProbe probe;
    probe.PutBeside(test_paths::kStandInSslWithoutAlpnSelected);
    ASSERT_EQ(probe.Load(), "");
    const std::string library = probe.Beside("libssl.so");
    int own = 0;
    for (const std::string& name : netloom_test::LibsslNamesKeptAsTestData()) {
        // Its entry is the module's replacement, which has no address in the library to compare
        // with.
        if (name == "SSL_get0_alpn_selected")
            continue;
        EXPECT_EQ(probe.Entry(name.c_str()), AddressIn(library, name.c_str())) << name;
        ++own;
    }
    // 70 names less the one skipped. The count also keeps the loop from passing on an empty list.
    EXPECT_EQ(own, 69);
    EXPECT_EQ(AddressIn(library, "SSL_get0_alpn_selected"), nullptr);
    EXPECT_NE(probe.Entry("SSL_get0_alpn_selected"), nullptr);
    // No protocol is selected, and nothing of the library is called for it.
    TakeBindingEvents();
    EXPECT_EQ(probe.Check("SSL_get0_alpn_selected"), -1);
    EXPECT_EQ(TakeBindingEvents(), Events{});

    // With the name, the library's own function answers.
    SslProbe full;
    // A second probe, because the first stays bound to its library and a further load would change
    // nothing.
    full.PutBeside(test_paths::kStandInSsl);
    ASSERT_EQ(full.Load(), "");
    TakeBindingEvents();
    EXPECT_EQ(full.Check("SSL_get0_alpn_selected"), 2);
    EXPECT_EQ(TakeBindingEvents(), Events{"SSL_get0_alpn_selected"});
}

TEST(LibsslBindingLoad, ALibraryWithoutANameThatHasNoReplacementIsClosedAgainAndTheLoadFails)
{
    SslProbe probe;
    probe.PutBeside(test_paths::kStandInSslWithoutSslNew);
    // Nothing was put beside for libcrypto, so the installed one is bound, and the text returned
    // is that of libssl.
    EXPECT_EQ(probe.Load(),
              "Error in 'SsleayGetSymbols(staticData.g_module)': 'SSL_new' is not in '" +
                  probe.Beside("libssl.so") + "'");
    const Events events = TakeBindingEvents();
    EXPECT_EQ(CountOf(events, "libssl loaded"), 1u);
    EXPECT_EQ(CountOf(events, "libssl unloaded"), 1u);
    // A failed load clears the whole table, not just the missing name's entry; one left filled
    // would point into a closed library.
    EXPECT_EQ(probe.Entry("SSL_CTX_new"), nullptr);

    probe.PutBeside(test_paths::kStandInSsl);
    // The failure was not remembered, so the same probe opens the replaced file and fills the
    // table from the start.
    EXPECT_EQ(probe.Load(), "");
    EXPECT_NE(probe.Entry("SSL_new"), nullptr);
}

}  // namespace
