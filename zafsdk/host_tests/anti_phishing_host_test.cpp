// Anti-phishing as a host program meets it, through the public header and libzafsdk.so.6 only:
// the databases carry the URL masks that the deterministic engine loads and the heuristic
// module with its database and digest, installed from an update source; messages with a listed
// URL, or that the module judges phishing, are marked by the method "anti-phishing".
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "heurap_digest.h"
#include "heurap_standin.h"
#include "host_log.h"
#include "orx_test/temp_folder.h"
#include "standin_files.h"
#include "test_paths.h"
#include "ufdb_writer.h"
#include "zafsdk/zafsdk.h"

namespace anti_phishing_host_test {
namespace {

// The phrase "cheap pills" is what turns a message into spam by rules, giving the method "rules:
// cheap pills". Messages meant to reach anti-phishing must not contain it.
const std::vector<std::string> kRules = {"version 5 7 12 host rules", "word 150 - cheap pills"};

// Reads the file unformatted, so whitespace bytes are kept. A file that cannot be opened gives an
// empty string, not an error.
std::string FileBytes(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

using heurap_standin::Md5Of;
using heurap_standin::ModuleCopies;

// The defaults match no expected verdict, so a scan that yields no result handle cannot pass for a
// rating of 0 or 100.
struct Verdict {
    _zaf_status_t status = ERROR;
    int rating = -1;
    std::string method;
};

// SetUp creates the engine and publishes a matching source but installs nothing. A test then calls
// Start, or publishes again and runs the update and the initialization itself to see which of them
// fails.
class AntiPhishingHostTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(ZAF_CreateEngine(&engine, 1, working_dir.c_str(), bases_dir.c_str()), ZAF_S_OK);
        // ANTI_PHISHING stays on, as by default.
        for (_zaf_option_t option : {CLOUD, REPUTATION_FILTERING})
            ASSERT_EQ(ZAF_DisableOption(engine, option), ZAF_S_OK);
        // The digest is computed from the module file itself, so it matches whatever build of the
        // module the tests run with.
        Publish({"detect-text verify your password", "detect-part pay-here"},
                Md5Of(FileBytes(test_paths::kHeurapModule)));
    }
    void TearDown() override
    {
        // Zero means that creation failed or that the test has already destroyed the engine.
        if (engine) {
            EXPECT_EQ(ZAF_DestroyEngine(engine), ZAF_S_OK);
        }
    }

    // The update source: the stand-in engine's rules, the URL masks listing phish.example
    // black, and the heuristic module with its database of `directives` and the digest listed
    // for it.
    void Publish(const std::vector<std::string>& directives, const std::string& digest)
    {
        // A failed ASSERT here leaves Publish only; the calling test goes on.
        ASSERT_TRUE(zaf_standin::WriteUpdate(test_paths::kStandinUpdateDir, source, kRules, true));
        um_test::UfdbWriter masks;
        masks.AddBlackMask("phish.example", masks.AddCategory({{1, 1}}));
        masks.AddWhiteMask("bank.example");
        // The temporary stream closes at the end of the statement, so the file is complete before
        // an update reads it. Truncation lets a test publish twice into the same folder.
        std::ofstream(source + "/phish.ufdb", std::ios::binary | std::ios::trunc) << masks.Bytes();
        std::ofstream(source + "/apu.set", std::ios::binary | std::ios::trunc) << "phish.ufdb\r\n";
        ASSERT_TRUE(heurap_standin::WriteModuleFiles(source, test_paths::kHeurapModule,
                                                     directives, digest));
    }
    // The update comes first because it installs into the core folder the files that
    // initialization loads.
    void Start()
    {
        ASSERT_EQ(ZAF_Update(engine, source.c_str(), 0), ZAF_S_OK);
        ASSERT_EQ(ZAF_InitializeInprocMode(engine), ZAF_S_OK);
    }
    // Uses EXPECT throughout, as gtest's ASSERT macros cannot be used in a function that returns a
    // value. Both handles are released on each call.
    Verdict Scan(const std::string& text)
    {
        _zaf_message_t message = 0;
        EXPECT_EQ(ZAF_PrepareMessage(&message, text.data(), static_cast<std::uint32_t>(text.size())),
                  ZAF_S_OK);
        _zaf_check_result_t result = 0;
        Verdict verdict;
        verdict.status = ZAF_ScanMessage(engine, message, &result);
        if (result) {
            verdict.rating = ZAF_GetResultRating(result);
            const char* method = ZAF_GetResultMethod(result);
            // The text is copied before the result that supplied it is destroyed, and a null
            // pointer is replaced because std::string cannot be assigned from one.
            verdict.method = method ? method : "<null>";
            EXPECT_EQ(ZAF_DestroyCheckResult(result), ZAF_S_OK);
        }
        EXPECT_EQ(ZAF_DestroyMessage(message), ZAF_S_OK);
        return verdict;
    }
    void ExpectPhishing(const std::string& text)
    {
        const Verdict verdict = Scan(text);
        EXPECT_EQ(verdict.status, SPAM) << text;
        EXPECT_EQ(verdict.rating, 100) << text;
        EXPECT_EQ(verdict.method, "anti-phishing") << text;
    }
    // The method "rules: none" shows that the rules' own verdict was left in place by
    // anti-phishing.
    void ExpectClean(const std::string& text)
    {
        const Verdict verdict = Scan(text);
        EXPECT_EQ(verdict.status, NOT_SPAM) << text;
        EXPECT_EQ(verdict.rating, 0) << text;
        EXPECT_EQ(verdict.method, "rules: none") << text;
    }

    // Declared first because the paths below are initialized from it; core in turn needs
    // bases_dir.
    orx_test::TempFolder folder;
    const std::string working_dir = folder.File("Temp");
    const std::string bases_dir = folder.File("bases");
    const std::string core = bases_dir + "/core";
    const std::string source = folder.File("source");
    _zaf_engine_t engine = 0;
};

TEST_F(AntiPhishingHostTest, ListedUrlsAndTheModulesDetectionsAreAntiPhishing)
{
    Start();
    ExpectPhishing("Subject: your account\r\n\r\nLog in at http://phish.example/login now.");
    ExpectPhishing("Subject: your account\r\n\r\nPlease verify your password today.");
    // The words "pay-here" stand only in the part described by the header, so the detect-part
    // directive has to match, not detect-text.
    ExpectPhishing("Subject: invoice\r\nX-Standin-Part: 9 text/html invoice.html pay-here\r\n\r\n"
                   "See the attachment.");
    // A white-listed host gives a clean verdict, though its URL is still handed to the heuristic
    // check, as the log lines below confirm.
    ExpectClean("Subject: lunch\r\n\r\nSee you at http://bank.example/ at noon.");
    ExpectClean("Subject: lunch\r\n\r\nSee you at noon.");
    // Spam stays spam: anti-phishing looks only at clean messages.
    const Verdict spam = Scan("Subject: cheap pills\r\n\r\nhttp://phish.example/ cheap pills");
    EXPECT_EQ(spam.status, SPAM);
    // The message also holds the listed phish.example URL, so this method shows that the rules'
    // verdict was not replaced.
    EXPECT_EQ(spam.method, "rules: cheap pills");

    const std::string log = host_log::ReadLog();
    EXPECT_TRUE(host_log::LogHasLine(log, "DeterministicAP: loading " + core + "/phish.ufdb"));
    EXPECT_TRUE(host_log::LogHasLine(
        log, "DeterministicAP: URL http://phish.example/login is checked, result: 1"));
    EXPECT_TRUE(host_log::LogHasLine(
        log, "HeuristicAP: URL 'http://bank.example/' is added for heuristic phishing check"));
}

TEST_F(AntiPhishingHostTest, TheModuleRunsFromACopyThatGoesWithTheEngine)
{
    Start();
    const std::vector<std::string> copies = ModuleCopies(core);
    // Must be an ASSERT, since copies[0] is read next.
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_TRUE(host_log::LogHasLine(host_log::ReadLog(),
                                     "Loading HeurAP engine " + core + "/" + copies[0] + " [" +
                                         Md5Of(FileBytes(test_paths::kHeurapModule)) + "]"));
    ASSERT_EQ(ZAF_DestroyEngine(engine), ZAF_S_OK);
    // Keeps TearDown from destroying the same handle again.
    engine = 0;
    EXPECT_TRUE(ModuleCopies(core).empty());
}

TEST_F(AntiPhishingHostTest, AModuleOfAnotherDigestIsNotRunAndTheStartFails)
{
    // 32 characters is the length of an MD5 in hexadecimal, so the digest is well formed and only
    // its value is wrong.
    Publish({}, std::string(32, 'f'));
    // Before the first initialization the update succeeds even with a wrong digest; the mismatch
    // shows only when the engines are built.
    ASSERT_EQ(ZAF_Update(engine, source.c_str(), 0), ZAF_S_OK);
    EXPECT_NE(ZAF_InitializeInprocMode(engine), ZAF_S_OK);
    const std::string log = host_log::ReadLog();
    EXPECT_NE(log.find("HeuristicAP construction failed:"), std::string::npos);
    EXPECT_NE(log.find("[ffffffffffffffffffffffffffffffff]"), std::string::npos);
    EXPECT_TRUE(ModuleCopies(core).empty());
}

TEST_F(AntiPhishingHostTest, WithoutTheModuleTheStartFails)
{
    ASSERT_EQ(ZAF_Update(engine, source.c_str(), 0), ZAF_S_OK);
    // A return of 0 also proves that the update had installed the module there.
    ASSERT_EQ(std::remove((core + "/libheurap.so").c_str()), 0);
    EXPECT_NE(ZAF_InitializeInprocMode(engine), ZAF_S_OK);
    EXPECT_NE(host_log::ReadLog().find("failed to copy " + core + "/libheurap.so to " + core +
                                       "/libheurap.so"),
              std::string::npos);
    // Switched off, the engine starts without it.
    ASSERT_EQ(ZAF_DisableOption(engine, ANTI_PHISHING), ZAF_S_OK);
    // The same engine handle can be initialized again after a failed start.
    EXPECT_EQ(ZAF_InitializeInprocMode(engine), ZAF_S_OK);
}

TEST_F(AntiPhishingHostTest, AReloadMakesNewEnginesAndAFailedOneKeepsTheOldOnes)
{
    Start();
    // New databases: the masks list one more host and the module detects one more text.
    Publish({"detect-text verify your password", "detect-text claim your prize"},
            Md5Of(FileBytes(test_paths::kHeurapModule)));
    // On an initialized engine the update also reloads, so no second initialization is needed
    // before the next scan.
    ASSERT_EQ(ZAF_Update(engine, source.c_str(), 0), ZAF_S_OK);
    // Only the new directives contain this phrase, so the old module would have found the message
    // clean.
    ExpectPhishing("Subject: win\r\n\r\nPlease claim your prize at the desk.");
    // One copy, not two: the replaced engine's copy is gone.
    EXPECT_EQ(ModuleCopies(core).size(), 1u);

    // Databases whose module does not match its digest: the reload fails, the engines in use
    // stay.
    Publish({"detect-text nothing"}, std::string(32, '0'));
    EXPECT_EQ(ZAF_Update(engine, source.c_str(), 0), ZAF_E_BASES_CORRUPTED);
    const std::string log = host_log::ReadLog();
    EXPECT_NE(log.find("failed to reload bases: "), std::string::npos);
    EXPECT_NE(log.find("HeuristicAP construction failed:"), std::string::npos);
    // The rejected databases do not list this phrase, so a detection here comes from the module
    // loaded before.
    ExpectPhishing("Subject: win\r\n\r\nPlease claim your prize at the desk.");
    ExpectPhishing("Subject: your account\r\n\r\nLog in at http://phish.example/login now.");
}

}  // namespace
}  // namespace anti_phishing_host_test
