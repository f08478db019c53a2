#include "zafsdk/source/antiphishing/heuristic_ap.h"

#include <sys/stat.h>
#include <unistd.h>


#include "heuristic_fixture.h"
#include "squeeze_fixture.h"

namespace antiphishing_test {
namespace {

using Part = Analysis::Part;

TEST_F(HeuristicApTest, TheModuleRunsFromADigestedCopyThatGoesWithTheEngine)
{
    ASSERT_EQ(Create(), orx::sOk) << tracer.joined();
    // The listing holds the engine's temporary copies, not libheurap.so itself. Its one name is
    // needed to check the traced path and the copied bytes.
    const std::vector<std::string> copies = Copies();
    ASSERT_EQ(copies.size(), 1u);
    const std::string copy = copies[0];
    EXPECT_EQ(TracedAt(orx::kTraceInfo, "Loading HeurAP engine "),
              std::vector<std::string>{"Loading HeurAP engine " + core + "/" + copy + " [" +
                                       Md5Of(module_bytes) + "]"});
    EXPECT_EQ(ReadBytes(core + "/" + copy), module_bytes);
    EXPECT_EQ(Calls(), std::vector<std::string>{"LoadDatabase\t" +
                                                std::to_string(ReadBytes(core + "/apu14.dat").size())});
    // The copy lives as long as the engine: releasing the last reference must remove it.
    engine.reset();
    EXPECT_TRUE(Copies().empty());
}

TEST_F(HeuristicApTest, ASqueezedDatabaseReachesTheModuleUnpacked)
{
    // The record directive has to be in this text, since Calls() reads the file it names. The size
    // expected below is that of the plain text, so a module given the packed bytes would fail the
    // test.
    const std::string text = heurap_standin::DatabaseText({"record " + record});
    WriteCoreFile("apu14.dat",
                  crateio_test::TextOf(crateio_test::ContainerOf(crateio_test::BytesOf(text))));
    ASSERT_EQ(Create(), orx::sOk) << tracer.joined();
    EXPECT_EQ(Calls(), std::vector<std::string>{"LoadDatabase\t" + std::to_string(text.size())});
}

TEST_F(HeuristicApTest, ACheckHandsTheWholeAnalysisToOneSessionInOrder)
{
    ASSERT_EQ(Create(), orx::sOk) << tracer.joined();
    // The text has 20 bytes with a zero after the first 13; the recorded SetText2 ends at that
    // zero. The explicit length is needed to get the rest into the analysis at all.
    Analysis analysis(std::string("Dear customer\0hidden", 20),
                      {"http://a.example/", "http://b.example/x"},
                      {{2, "ignored", "ignored", "kind two"},
                       {0, "a", "b", "not passed"},
                       {6, "", "", "kind six"},
                       {5, "", "", "empty attributes"},
                       {-1, "text/html", "index.html", "<p>"}});
    // Starts as true, so that the false below must have been written by Check().
    bool phishing = true;
    ASSERT_EQ(engine->Check(&analysis.details, &phishing), orx::sOk);
    EXPECT_FALSE(phishing);
    const std::vector<std::string> calls = Calls();
    // The first call, LoadDatabase, belongs to the construction and is skipped. URLs come before
    // parts, and parts keep their order: kinds 2 and 6 have operations of their own and drop the
    // attributes, kind 0 is left out, and 5 and -1 go through AddPart. Empty attributes arrive as
    // a space and "unknown".
    EXPECT_EQ(std::vector<std::string>(calls.begin() + 1, calls.end()),
              (std::vector<std::string>{"CreateSession\t1", "SetText1\t", "SetText2\tDear customer",
                                        "AddUrl\thttp://a.example/", "AddUrl\thttp://b.example/x",
                                        "AddKind2Part\tkind two", "AddKind6Part\tkind six",
                                        "AddPart\t \tunknown\tempty attributes",
                                        "AddPart\ttext/html\tindex.html\t<p>", "GetDetection\t0",
                                        "GetVerdict\t0", "ReleaseSession"}));
    EXPECT_EQ(TracedAt(orx::kTraceDebug, "HeuristicAP: URL "),
              (std::vector<std::string>{
                  "HeuristicAP: URL 'http://a.example/' is added for heuristic phishing check",
                  "HeuristicAP: URL 'http://b.example/x' is added for heuristic phishing check"}));
}

TEST_F(HeuristicApTest, AnEmptyAnalysisStillGetsTheTextsAndTheVerdict)
{
    ASSERT_EQ(Create(), orx::sOk);
    Analysis analysis("", {}, {});
    bool phishing = true;
    ASSERT_EQ(engine->Check(&analysis.details, &phishing), orx::sOk);
    EXPECT_FALSE(phishing);
    // Having no URLs and no parts shortens the sequence but skips neither the two texts nor the
    // two questions at the end.
    const std::vector<std::string> calls = Calls();
    EXPECT_EQ(std::vector<std::string>(calls.begin() + 1, calls.end()),
              (std::vector<std::string>{"CreateSession\t1", "SetText1\t", "SetText2\t",
                                        "GetDetection\t0", "GetVerdict\t0", "ReleaseSession"}));
}

TEST_F(HeuristicApTest, ASilentVerdictIsNeverPhishing)
{
    struct Case {
        bool detected;
        bool silent;
        bool phishing;
    };
    // Covers the four combinations; only a detection that is not silent counts as phishing.
    for (const Case c : {Case{true, false, true}, Case{true, true, false}, Case{false, true, false},
                         Case{false, false, false}}) {
        SCOPED_TRACE(std::to_string(c.detected) + std::to_string(c.silent));
        tracer.clear();
        std::vector<std::string> directives = {"detect-text phish"};
        if (c.silent)
            directives.push_back("silent");
        WriteDatabase(directives);
        ASSERT_EQ(Create(), orx::sOk) << tracer.joined();
        Analysis analysis(c.detected ? "a phish here" : "nothing", {}, {});
        // Starts as the opposite of the expected answer, so a flag left unwritten fails the test.
        bool phishing = !c.phishing;
        ASSERT_EQ(engine->Check(&analysis.details, &phishing), orx::sOk);
        EXPECT_EQ(phishing, c.phishing);
        // A silent verdict is traced once even when nothing was detected, and an ordinary one is
        // not traced.
        EXPECT_EQ(TracedAt(orx::kTraceInfo, "HeuristicAP: verdict").size(), c.silent ? 1u : 0u);
    }
}

TEST_F(HeuristicApTest, UrlsAndPartsDetectAsTheModuleSays)
{
    WriteDatabase({"detect-url evil.example", "detect-part pay now"});
    ASSERT_EQ(Create(), orx::sOk);
    // One analysis matches by its second URL, one by the content of a part, and the last by
    // neither.
    Analysis by_url("", {"http://good.example/", "http://evil.example/"}, {});
    Analysis by_part("", {}, {{9, "a", "b", "please pay now"}});
    Analysis clean("", {"http://good.example/"}, {{9, "a", "b", "nothing"}});
    // One engine serves the three checks. The analysis without a match comes last, so a detection
    // carried over from an earlier check would show.
    for (const auto& [analysis, expected] :
         {std::pair<Analysis*, bool>{&by_url, true}, std::pair<Analysis*, bool>{&by_part, true},
          std::pair<Analysis*, bool>{&clean, false}}) {
        bool phishing = !expected;
        ASSERT_EQ(engine->Check(&analysis->details, &phishing), orx::sOk);
        EXPECT_EQ(phishing, expected);
    }
}

TEST_F(HeuristicApTest, AFailingOperationEndsTheCheckWithItsCode)
{
    // Makes the third AddUrl call fail; the check reports that as eNotFound.
    WriteDatabase({"fail AddUrl 3 8000004c"});
    ASSERT_EQ(Create(), orx::sOk);
    Analysis analysis("text", {"http://1.example/", "http://2.example/", "http://3.example/",
                               "http://4.example/"},
                      {{2, "", "", "part"}});
    bool phishing = true;
    EXPECT_EQ(engine->Check(&analysis.details, &phishing), orx::eNotFound);
    // A failed check leaves the flag as the caller set it.
    EXPECT_TRUE(phishing);
    const std::vector<std::string> calls = Calls();
    // Skips LoadDatabase, CreateSession and the two texts. The failing third URL is still
    // recorded, the fourth and the part are not reached, and the session is released all the same.
    EXPECT_EQ(std::vector<std::string>(calls.begin() + 4, calls.end()),
              (std::vector<std::string>{"AddUrl\thttp://1.example/", "AddUrl\thttp://2.example/",
                                        "AddUrl\thttp://3.example/", "ReleaseSession"}));
    // A URL is traced only once the module has taken it, hence two lines for three calls.
    EXPECT_EQ(TracedAt(orx::kTraceDebug, "HeuristicAP: URL ").size(), 2u);

    // The next check has a session of its own.
    Analysis clean("text", {"http://1.example/"}, {});
    EXPECT_EQ(engine->Check(&clean.details, &phishing), orx::sOk);
    EXPECT_FALSE(phishing);
}

TEST_F(HeuristicApTest, FailuresOfTheSessionAreReturned)
{
    // The operations span a session from its creation to the verdict. The part of kind 2 in the
    // analysis below is there so that AddKind2Part is called at all.
    for (const char* operation : {"CreateSession", "SetText1", "SetText2", "GetDetection",
                                  "GetVerdict", "AddKind2Part"}) {
        SCOPED_TRACE(operation);
        WriteDatabase({std::string("fail ") + operation + " 1 80000040"});
        ASSERT_EQ(Create(), orx::sOk);
        Analysis analysis("text", {}, {{2, "", "", "part"}});
        bool phishing = true;
        EXPECT_EQ(engine->Check(&analysis.details, &phishing), orx::eUnexpected);
        EXPECT_TRUE(phishing);
    }
}

TEST_F(HeuristicApTest, TheEngineAnswersItsTwoInterfacesAndNoOther)
{
    ASSERT_EQ(Create(), orx::sOk);
    ExpectInterfaces(engine.get(), {0, 0x23E78F4D, 0xD8391A1D}, 0x4527AF8D);
}

// One row of the table of failed constructions; an empty message leaves only the code and the
// presence of the failure line to check.
struct ConstructionFailure {
    const char* name;
    orx::result_t code;
    // What the construction-failed line holds ("<core>" stands for the core folder).
    std::string message;
};

std::string WithCore(std::string text, const std::string& core)
{
    const std::string marker = "<core>";
    // Searches from the start after each replacement, so the loop ends only if `core` does not
    // itself contain the marker.
    for (std::size_t at; (at = text.find(marker)) != std::string::npos;)
        text.replace(at, marker.size(), core);
    return text;
}

TEST_F(HeuristicApTest, AConstructionThatFailsLeavesNoCopyBehind)
{
    // The copy's name is longer than this: six unique characters follow "libheurap.so". The text
    // is searched for within the line, so it can stop before them.
    const std::string copy_of_module = "failed to copy <core>/libheurap.so to <core>/libheurap.so";
    // Each row pairs the expected failure with a function that spoils one thing in an otherwise
    // valid core folder.
    const std::pair<ConstructionFailure, void (*)(HeuristicApTest&)> cases[] = {
        {{"no database", orx::eFileNotFound, "failed to open file: <core>/apu14.dat"},
         [](HeuristicApTest& t) { ::unlink((t.core + "/apu14.dat").c_str()); }},
        {{"empty database", orx::eUnspecifiedError, ""},
         [](HeuristicApTest& t) { t.WriteCoreFile("apu14.dat", ""); }},
        {{"no module", orx::eFileNotFound, copy_of_module},
         [](HeuristicApTest& t) { ::unlink((t.core + "/libheurap.so").c_str()); }},
        {{"no digest list", orx::eFileNotFound, "<core>/modules.md5"},
         [](HeuristicApTest& t) { ::unlink((t.core + "/modules.md5").c_str()); }},
        {{"module not listed", orx::eBasesCorrupted,
          "no digest of libheurap.so is listed in <core>/modules.md5"},
         [](HeuristicApTest& t) {
             // The digest is right but stands under another name, so there is none for the module.
             t.WriteCoreFile("modules.md5", Md5Of(t.module_bytes) + "  other.so\n");
         }},
        {{"another digest", orx::eBasesCorrupted, "] is not the one listed in <core>/modules.md5 [" +
                                                      std::string(32, '0') + "]"},
         [](HeuristicApTest& t) { t.ListDigest(std::string(32, '0')); }},
        {{"no library", orx::ePlatformError, "failed to load HeurAP engine '<core>/libheurap.so"},
         [](HeuristicApTest& t) {
             // The digest listed is that of the replaced bytes, so the digest check passes and
             // loading the library is what fails.
             t.WriteCoreFile("libheurap.so", "not a library");
             t.ListDigest(Md5Of("not a library"));
         }},
        {{"database refused", orx::eBasesCorrupted, ""},
         [](HeuristicApTest& t) { t.WriteCoreFile("apu14.dat", "no database of the module"); }},
    };
    for (const auto& [expected, prepare] : cases) {
        SCOPED_TRACE(expected.name);
        tracer.clear();
        // Puts back what the previous row deleted or overwrote: the module, its digest and the
        // database. Without this, rows would fail for the reason of an earlier one.
        HeuristicApTest::SetUp();
        WriteCoreFile(heurap_standin::kModuleFile, module_bytes);
        ListDigest(Md5Of(module_bytes));
        WriteDatabase({});
        prepare(*this);
        EXPECT_EQ(Create(), expected.code);
        EXPECT_FALSE(engine);
        EXPECT_NE(Failure().find(WithCore(expected.message, core)), std::string::npos);
        // Holds for the rows that fail before a copy is made as well as for those that fail after
        // it.
        EXPECT_TRUE(Copies().empty());
    }
}

// Root writes into any folder: the test then takes an ordinary user's rights for the call.
TEST_F(HeuristicApTest, ACoreFolderWithoutWriteAccessGetsNoCopy)
{
    // The substitute user must be able to pass through the parent folders, or the call would fail
    // on the way to the core folder and not inside it.
    for (const std::string& dir : {folder.path(), bases})
        ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
    // Reading and entering stay allowed; only creating files is denied.
    ASSERT_EQ(::chmod(core.c_str(), 0555), 0);
    const uid_t user = ::geteuid();
    if (user == 0) {
        // Changes the effective user only. The process can return to 0 afterwards because its real
        // or saved user id still allows it.
        ASSERT_EQ(::seteuid(65534), 0);
    }
    // The result is kept and examined only after the rights are restored, so that the checks and
    // the removal of the folder run as the original user.
    const orx::result_t created = Create();
    if (user == 0) {
        ASSERT_EQ(::seteuid(0), 0);
    }
    ::chmod(core.c_str(), 0755);
    EXPECT_EQ(created, orx::eAccessDenied);
    EXPECT_NE(Failure().find("failed to create temp file for loading HeurAP engine"),
              std::string::npos);
    EXPECT_TRUE(Copies().empty());
}

TEST_F(HeuristicApTest, AModuleThatCannotBeDigestedIsTracedAndGetsNoDigest)
{
    ASSERT_EQ(Create(), orx::sOk);
    // CheckModuleDigest is called on the concrete class, as the engine pointer has only the
    // interface type.
    auto& heuristic = static_cast<zafsdk::HeuristicAP&>(*engine);
    const std::string missing = core + "/missing.so";
    // Widens the path byte by byte, which is right only while the path is plain ASCII.
    EXPECT_EQ(heuristic.CheckModuleDigest(orx::string_t(std::u16string(missing.begin(),
                                                                       missing.end()).c_str())),
              "");
    EXPECT_EQ(TracedAt(orx::kTraceError, "Failed to get MD5 digest of HeurAP engine: ").size(), 1u);
    EXPECT_NE(tracer.joined().find("failed to read HeurAP engine module: " + missing),
              std::string::npos);
}

TEST(HeuristicApDigestListTest, TheListGivesTheDigestOfTheNamedFileOnly)
{
    const std::string a(32, 'a');
    const std::string upper = "0123456789ABCDEF0123456789ABCDEF";
    EXPECT_EQ(zafsdk::ListedDigest(a + "  libheurap.so\n", "libheurap.so"), a);
    // An asterisk before the name and a carriage return at the line end are both accepted.
    EXPECT_EQ(zafsdk::ListedDigest(a + " *libheurap.so\r\n", "libheurap.so"), a);
    // The malformed first line is passed over, the digest comes back in lower case, and the last
    // line needs no line end.
    EXPECT_EQ(zafsdk::ListedDigest("x\n" + upper + "  libheurap.so", "libheurap.so"),
              "0123456789abcdef0123456789abcdef");
    // The whole name must match: a longer one that merely begins with it does not count.
    EXPECT_EQ(zafsdk::ListedDigest(a + "  libheurap.so.old\n", "libheurap.so"), "");
    // A digest needs exactly 32 hexadecimal digits: 31 are too few, and "g" is not such a digit.
    // Both give an empty string, as an empty list does.
    EXPECT_EQ(zafsdk::ListedDigest(std::string(31, 'a') + "  libheurap.so\n", "libheurap.so"), "");
    EXPECT_EQ(zafsdk::ListedDigest(std::string(32, 'g') + "  libheurap.so\n", "libheurap.so"), "");
    EXPECT_EQ(zafsdk::ListedDigest("", "libheurap.so"), "");
}

}  // namespace
}  // namespace antiphishing_test
