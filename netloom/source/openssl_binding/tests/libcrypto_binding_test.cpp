// The libcrypto binding as the network module carries it: a copy of the binding probe in a
// folder of its own, as libnetloom.so, with or without a stand-in libcrypto.so beside it, opened
// and closed by the test as a host opens the module.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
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

constexpr const char* kLoaderName = "libcrypto.so.3";

// The probe with the libcrypto binding's own defaults: its load, its library name.
class CryptoProbe : public ProbeModule {
public:
    // Hides the base function to supply the file name that the binding looks for in the module's
    // folder; a library put under another name would not be found there.
    void PutBeside(const char* library, const std::string& name = "libcrypto.so") const
    {
        ProbeModule::PutBeside(library, name);
    }
    std::string Load(const char* probe = "probe_load_crypto") const
    {
        return ProbeModule::Load(probe);
    }
};

class LibcryptoBinding : public ::testing::Test {
protected:
    // The fixture makes the probe before SetUp runs, so this drops the events of that as well as
    // whatever an earlier test left in the record.
    void SetUp() override { TakeBindingEvents(); }

    CryptoProbe probe;
};

TEST_F(LibcryptoBinding, OpensTheLibraryBesideTheModuleOnceAndLooksEveryNameUpInOrder)
{
    probe.PutBeside(test_paths::kStandInCrypto);
    ASSERT_EQ(probe.Load(), "");
    const Events events = TakeBindingEvents();
    // The 2 is the value of RTLD_NOW, the only flag passed. A single event also shows that the
    // loader's own name was not tried after the first open succeeded.
    EXPECT_EQ(OfKind(events, "dlopen"), Events{probe.Beside("libcrypto.so") + " 2"});
    EXPECT_EQ(CountOf(events, "libcrypto loaded"), 1u);
    EXPECT_EQ(OfKind(events, "dlsym"), netloom_test::LibcryptoNamesKeptAsTestData());
    EXPECT_EQ(probe.Export<ProbeVersion>("probe_ssleay")(), 0x1000214FUL);

    // Neither a second load nor one after UnloadCrypto opens or looks up anything.
    ASSERT_EQ(probe.Load(), "");
    // Unloading does nothing by design, so the third load finds the table still filled and returns
    // at once.
    probe.Export<ProbeAction>("probe_unload_crypto")();
    ASSERT_EQ(probe.Load(), "");
    EXPECT_EQ(TakeBindingEvents(), Events{});
}

TEST_F(LibcryptoBinding, ThirtyTwoThreadsLoadingAtOnceOpenTheLibraryOnce)
{
    probe.PutBeside(test_paths::kStandInCrypto);
    // A starting gate: each thread counts itself in and spins until the count is 0, so that the
    // loads overlap instead of running one after another.
    std::atomic<int> waiting{32};
    std::vector<std::future<std::string>> loads;
    for (int i = 0; i < 32; ++i) {
        // The async policy is required. A deferred task would run only inside get(), count the
        // gate down to 31 and spin for ever.
        loads.push_back(std::async(std::launch::async, [&] {
            waiting.fetch_sub(1);
            while (waiting.load() > 0)
                std::this_thread::yield();
            return probe.Load();
        }));
    }
    for (std::future<std::string>& load : loads)
        EXPECT_EQ(load.get(), "");
    const Events events = TakeBindingEvents();
    EXPECT_EQ(OfKind(events, "dlopen").size(), 1u);
    // One pass over the 495 rows; a second thread filling the table again would make it 990.
    EXPECT_EQ(OfKind(events, "dlsym").size(), 495u);
}

TEST_F(LibcryptoBinding, WithoutALibraryBesideTheModuleTheLoadersLibcryptoIsBound)
{
    ASSERT_EQ(probe.Load(), "");
    const Events events = TakeBindingEvents();
    EXPECT_EQ(OfKind(events, "dlopen"),
              (Events{probe.Beside("libcrypto.so") + " 2", std::string(kLoaderName) + " 2"}));

    // The version is the installed library's own.
    void* installed = ::dlopen(kLoaderName, RTLD_NOW);
    // The library is asked directly, past the binding, so that the comparison below has a source
    // of its own.
    ASSERT_NE(installed, nullptr) << ::dlerror();
    const auto version =
        reinterpret_cast<unsigned long (*)()>(::dlsym(installed, "OpenSSL_version_num"));
    ASSERT_NE(version, nullptr);
    // 3.0 has no SSLeay, so this call arrives through the newer name, OpenSSL_version_num.
    EXPECT_EQ(probe.Export<ProbeVersion>("probe_ssleay")(), version());
    EXPECT_GE(version(), 0x30000000UL);
    ::dlclose(installed);

    char text[64] = {};
    // The result is the length of "42-x" without its terminating null.
    EXPECT_EQ(probe.Export<ProbeText>("probe_bio_printf")(text, sizeof text), 4);
    EXPECT_STREQ(text, "42-x");
    EXPECT_EQ(probe.Export<ProbeText>("probe_bio_snprintf")(text, sizeof text), 4);
    EXPECT_STREQ(text, "42-x");
}

TEST_F(LibcryptoBinding, NamesThatOpenSsl3DroppedWorkThroughTheirSuccessorsOrFailAsTheyMay)
{
    ASSERT_EQ(probe.Load(), "");
    struct Case {
        const char* check;
        long expected;
    };
    // Nothing was put beside the module, so these run against the installed library. The expected
    // numbers are results of the probe's own checks.
    const Case cases[] = {
        {"MD5", 1},
        {"sk", 21},
        {"BUF_strdup", 1},
        {"ERR_put_error", 1},
        {"EVP_MD_size", 32},
        {"EVP_MD_type", 672},
        {"EVP_dss1", 1},
        {"EVP_CIPHER_CTX_flags", 1},
        {"EVP_MD_CTX_create", 1},
        {"CRYPTO_add_lock", 8},
        {"pqueue_new", 1},
        {"EVP_idea_cbc", 1},
        {"X509_STORE_CTX_get_ex_new_index", 1},
    };
    const auto check = probe.Export<ProbeCheck>("probe_check");
    for (const Case& c : cases)
        EXPECT_EQ(check(c.check), c.expected) << c.check;
}

TEST_F(LibcryptoBinding, NoLibraryAnywhereFailsWithTheOpenTextUntilOneIsPutBesideTheModule)
{
    // Without this refusal the installed library would be bound as the second choice, and the load
    // could not fail.
    probe.Export<ProbeRefuseOpen>("probe_refuse_open")(kLoaderName);
    EXPECT_EQ(probe.Load(), kOpenFailure);
    EXPECT_EQ(OfKind(TakeBindingEvents(), "dlsym"), Events{});

    // A file that the loader refuses counts as none.
    probe.PutNotALibraryBeside("libcrypto.so");
    EXPECT_EQ(probe.Load(), kOpenFailure);

    probe.PutBeside(test_paths::kStandInCrypto);
    // Drops the opens of the two failed loads, so that the last line sees the successful one
    // alone.
    TakeBindingEvents();
    EXPECT_EQ(probe.Load(), "");
    EXPECT_EQ(OfKind(TakeBindingEvents(), "dlopen"), Events{probe.Beside("libcrypto.so") + " 2"});
}

TEST_F(LibcryptoBinding, AModuleFileWithoutAFolderLeavesTheSearchToTheLoader)
{
    // Without a '/' the folder is empty and the library path becomes the bare "libcrypto.so",
    // which dlopen searches for on the loader's path.
    probe.Export<ProbeFakeModulePath>("probe_fake_module_path")("libnetloom.so");
    // Refused because a system may have a library of that name on its path, and then the second
    // choice would never be reached.
    probe.Export<ProbeRefuseOpen>("probe_refuse_open")("libcrypto.so");
    ASSERT_EQ(probe.Load(), "");
    EXPECT_EQ(OfKind(TakeBindingEvents(), "dlopen"),
              (Events{"libcrypto.so 2", std::string(kLoaderName) + " 2"}));
}

TEST_F(LibcryptoBinding, AnUnknownModuleFileOpensNothingAndLeavesTheLoadFree)
{
    // With a usable library in place, the absence of any dlopen below can only come from the
    // unknown module path.
    probe.PutBeside(test_paths::kStandInCrypto);
    probe.Export<ProbeFailModulePath>("probe_fail_module_path")(true);
    EXPECT_EQ(probe.Load(), kModulePathFailure);
    EXPECT_EQ(OfKind(TakeBindingEvents(), "dlopen"), Events{});

    // Another thread gets the binding's lock and loads.
    probe.Export<ProbeFailModulePath>("probe_fail_module_path")(false);
    // A thread of its own, because a lock still held after the failure would block it, and the
    // time limit below would then report that.
    std::future<std::string> load = std::async(std::launch::async, [&] { return probe.Load(); });
    ASSERT_EQ(load.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(load.get(), "");
}

TEST_F(LibcryptoBinding, ALibraryWithoutANameOfTheTableIsClosedAgainAndTheLoadFails)
{
    probe.PutBeside(test_paths::kStandInCryptoWithoutSsleay);
    // The text is put together from the table's getter_text, the first name that could not be
    // bound and the path that was opened.
    EXPECT_EQ(probe.Load(), "Error in 'LibeayGetSymbols(staticData.g_module)': 'SSLeay' is not in '" +
                                probe.Beside("libcrypto.so") + "'");
    const Events events = TakeBindingEvents();
    EXPECT_EQ(CountOf(events, "libcrypto loaded"), 1u);
    // The probe is still open here, so the unloading belongs to the failed load and not to the
    // module's end.
    EXPECT_EQ(CountOf(events, "libcrypto unloaded"), 1u);
    // Neither the old name nor its 3.0 successor.
    const Events lookups = OfKind(events, "dlsym");
    // These are the last two lookups: nothing more is asked of the library once a row has no way
    // left to be bound.
    EXPECT_EQ(std::vector<std::string>(lookups.end() - 2, lookups.end()),
              (Events{"SSLeay", "OpenSSL_version_num"}));

    // Takes the place of the file under the same path. The new one is read only because the failed
    // load closed the old; the loader would otherwise hand back the copy it had.
    probe.PutBeside(test_paths::kStandInCrypto);
    EXPECT_EQ(probe.Load(), "");
    EXPECT_EQ(probe.Export<ProbeVersion>("probe_ssleay")(), 0x1000214FUL);
}

TEST_F(LibcryptoBinding, VariadicFunctionsHandTheirArgumentsToTheirTwins)
{
    probe.PutBeside(test_paths::kStandInCrypto);
    ASSERT_EQ(probe.Load(), "");
    TakeBindingEvents();
    char text[64] = {};
    EXPECT_EQ(probe.Export<ProbeText>("probe_bio_printf")(text, sizeof text), 4);
    EXPECT_STREQ(text, "42-x");
    EXPECT_EQ(probe.Export<ProbeText>("probe_bio_snprintf")(text, sizeof text), 4);
    EXPECT_STREQ(text, "42-x");
    probe.Export<ProbeAction>("probe_err_add_error_data")();
    // A variadic function cannot pass its arguments on as they are, so each one goes through the
    // twin that takes a va_list. The record shows the format and the strings arriving there
    // unchanged.
    EXPECT_EQ(TakeBindingEvents(), (Events{"BIO_vprintf %d-%s", "BIO_vsnprintf %d-%s",
                                            "ERR_add_error_vdata 2 a,b"}));
}

TEST_F(LibcryptoBinding, UnloadingTheModuleClosesTheLibraryOnce)
{
    probe.PutBeside(test_paths::kStandInCrypto);
    ASSERT_EQ(probe.Load(), "");
    TakeBindingEvents();
    probe.Close();
    // The whole record is compared, so a second close or a stray lookup would fail the test too.
    EXPECT_EQ(TakeBindingEvents(),
              (Events{"dlclose " + probe.Beside("libcrypto.so"), "libcrypto unloaded"}));
}

TEST_F(LibcryptoBinding, UnloadingTheModuleWithoutALoadOrAfterAFailedOneClosesNothing)
{
    probe.Close();
    EXPECT_EQ(TakeBindingEvents(), Events{});

    // The fixture's probe is closed by now, so the failed load needs a probe of its own.
    CryptoProbe failed;
    failed.Export<ProbeRefuseOpen>("probe_refuse_open")(kLoaderName);
    EXPECT_EQ(failed.Load(), kOpenFailure);
    TakeBindingEvents();
    failed.Close();
    EXPECT_EQ(TakeBindingEvents(), Events{});
}

TEST_F(LibcryptoBinding, TheLibraryBoundSecondIsClosedFirst)
{
    probe.PutBeside(test_paths::kStandInCrypto);
    probe.PutBeside(test_paths::kStandInSsl, "libssl.so");
    ASSERT_EQ(probe.Load(), "");
    // Bound second, so its state is destroyed first, as exit-time destructors run in reverse
    // order. A libssl that uses libcrypto thus goes before the library it depends on.
    ASSERT_EQ(probe.Load("probe_load_ssl"), "");
    TakeBindingEvents();
    probe.Close();
    // Both are closed while the module is being unloaded, so the loader unmaps them only after
    // that and in an order of its own; the binding's part is the order of the closes.
    EXPECT_EQ(OfKind(TakeBindingEvents(), "dlclose"),
              (Events{probe.Beside("libssl.so"), probe.Beside("libcrypto.so")}));
}

TEST_F(LibcryptoBinding, AForwardingFunctionCalledWhileUnboundEndsTheProcess)
{
    const auto call = probe.Export<ProbeAction>("probe_call_unbound");
    // The call runs in a child process, whose error output is matched against the text; the test
    // process and its probe live on. No load came before, so the entry is still null.
    EXPECT_DEATH(call(), "'BIO_s_mem' called while its library is not bound");
}

}  // namespace
