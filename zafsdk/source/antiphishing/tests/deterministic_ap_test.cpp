/*
 * Builds the deterministic engine over real files in a temporary core folder and checks its
 * answers, result codes and traced lines. A test writes databases and the list apu.set that names
 * them, then calls Create(), which reads both, so the files must be in place before it. The engine
 * is then asked about URLs, or the one traced failure line is examined. The last test calls the
 * list parser and the name check directly, without an engine.
 */
#include "zafsdk/source/antiphishing/deterministic_ap.h"

#include <sys/stat.h>


#include "antiphishing_fixture.h"
#include "squeeze_fixture.h"
#include "ufdb_writer.h"
#include "zafsdk/source/antiphishing/antiphishing_interfaces.h"

namespace antiphishing_test {
namespace {

using um_test::UfdbWriter;
using zafsdk::CreateDeterministicAP;
using zafsdk::IDeterministicAP;

// A database that lists `black` black and `white` white.
std::string Database(const std::string& black, const std::string& white)
{
    UfdbWriter file;
    // An empty argument leaves that side out. A black mask needs a category, whose AddCategory
    // result it takes; a white mask needs none.
    if (!black.empty())
        file.AddBlackMask(black, file.AddCategory({{1, 1}}));
    if (!white.empty())
        file.AddWhiteMask(white);
    return file.Bytes();
}

class DeterministicApTest : public AntiPhishingTest {
protected:
    orx::result_t Create()
    {
        // Dropped first, so that an empty engine after a failed Create() shows that the call made
        // none.
        engine.reset();
        return CreateDeterministicAP(&locator, engine.Ref(), bases.c_str());
    }
    bool Check(const std::string& url)
    {
        bool phishing = false;
        EXPECT_EQ(engine->Check(url.c_str(), &phishing), orx::sOk) << url;
        return phishing;
    }
    // The one construction-failed line.
    std::string Failure() const
    {
        // Lines pile up in the tracer, so a test that constructs several times must clear it
        // before each round, or the count goes past one.
        const auto lines = TracedAt(orx::kTraceError, "DeterministicAP construction failed:");
        EXPECT_EQ(lines.size(), 1u);
        return lines.empty() ? std::string() : lines[0];
    }

    orx::objptr_t<IDeterministicAP> engine;
};

TEST_F(DeterministicApTest, TheListNamesTheFilesWhateverItsLineEndsAndPadding)
{
    WriteCoreFile("first.ufdb", Database("black.example", ""));
    WriteCoreFile("second.ufdb", Database("", "white.example"));
    // Five lines, two names: the blank ones, with or without spaces, are skipped, and the second
    // name loses the blanks on both sides. The traces below also fix the loading order as that of
    // the list.
    WriteCoreFile("apu.set", "first.ufdb\r\n\r\n   \r\n \t second.ufdb \r\n\n");
    ASSERT_EQ(Create(), orx::sOk) << tracer.joined();

    EXPECT_EQ(TracedAt(orx::kTraceDebug, "DeterministicAP: loading "),
              (std::vector<std::string>{"DeterministicAP: loading " + core + "/first.ufdb",
                                        "DeterministicAP: loading " + core + "/second.ufdb"}));
    EXPECT_TRUE(Check("http://black.example/login"));
    EXPECT_FALSE(Check("http://white.example/"));
    EXPECT_FALSE(Check("http://elsewhere.example/"));
    EXPECT_EQ(TracedAt(orx::kTraceDebug, "DeterministicAP: URL "),
              (std::vector<std::string>{
                  "DeterministicAP: URL http://black.example/login is checked, result: 1",
                  "DeterministicAP: URL http://white.example/ is checked, result: 0",
                  "DeterministicAP: URL http://elsewhere.example/ is checked, result: 0"}));
}

TEST_F(DeterministicApTest, AUrlListedBothWhiteAndBlackIsNotPhishing)
{
    // The same mask is on both sides of one file, so a true answer would mean that black had won
    // over white.
    WriteCoreFile("both.ufdb", Database("both.example", "both.example"));
    WriteCoreFile("apu.set", "both.ufdb\n");
    ASSERT_EQ(Create(), orx::sOk) << tracer.joined();
    EXPECT_FALSE(Check("http://both.example/"));
}

TEST_F(DeterministicApTest, ASqueezedDatabaseIsUnpackedFirst)
{
    const std::string plain = Database("packed.example", "");
    // The list names the packed file like a plain one, and has no line end after its only name.
    WriteCoreFile("packed.sqz",
                  crateio_test::TextOf(crateio_test::ContainerOf(crateio_test::BytesOf(plain))));
    WriteCoreFile("apu.set", "packed.sqz");
    ASSERT_EQ(Create(), orx::sOk) << tracer.joined();
    EXPECT_TRUE(Check("http://packed.example/x"));
}

TEST_F(DeterministicApTest, WithoutAListNothingIsListedAndAWarningSaysSo)
{
    // No apu.set was written. A missing list is an accepted state with a warning, unlike a list
    // that exists but cannot be read, which fails the construction.
    ASSERT_EQ(Create(), orx::sOk) << tracer.joined();
    EXPECT_TRUE(TracedAt(orx::kTraceDebug, "DeterministicAP: loading").empty());
    EXPECT_EQ(TracedAt(orx::kTraceWarning, "DeterministicAP: "),
              std::vector<std::string>{"DeterministicAP: no database list " + core +
                                       "/apu.set, deterministic anti-phishing has no databases"});
    EXPECT_FALSE(Check("http://black.example/"));
}

TEST_F(DeterministicApTest, AListThatCannotBeReadFailsTheConstruction)
{
    // A directory under the list's name exists but cannot be read as a file.
    ASSERT_EQ(::mkdir((core + "/apu.set").c_str(), 0755), 0);
    EXPECT_EQ(Create(), orx::ePlatformError);
    EXPECT_FALSE(engine);
    EXPECT_NE(Failure().find(core + "/apu.set"), std::string::npos) << tracer.joined();
}

// When `exists` is false no file is written and `bytes` is unused. `message` is the text that
// stands right before the file's path in the failure line, and so tells which step failed:
// opening, unpacking or loading.
struct FailureCase {
    const char* name;
    bool exists;
    std::string bytes;
    orx::result_t code;
    const char* message;
};

TEST_F(DeterministicApTest, AListedFileThatDoesNotLoadFailsTheConstructionWithItsCode)
{
    std::string damaged = crateio_test::TextOf(
        crateio_test::ContainerOf(crateio_test::BytesOf(Database("x.example", ""))));
    // XOR with a nonzero value is sure to change the byte, whatever it was.
    damaged[damaged.size() / 2] ^= 0x55;
    const std::string wrong_version = [] {
        UfdbWriter file;
        file.SetField(UfdbWriter::kVersion, 0x00020000);
        return file.Bytes();
    }();
    // The start of a valid database, cut after 91 bytes: it is reported as corrupted, whereas
    // foreign text and another version are reported as not supported.
    const std::string short_file = Database("x.example", "").substr(0, 91);
    const FailureCase cases[] = {
        {"missing.ufdb", false, "", orx::eFileNotFound, "failed to create I/O object over file "},
        {"empty.ufdb", true, "", orx::eUnspecifiedError, "failed to unpack file "},
        // The packed I/O module refuses a damaged container rather than passing it on raw.
        {"damaged.sqz", true, damaged, orx::eUnspecifiedError, "failed to unpack file "},
        {"text.ufdb", true, std::string(200, 'x'), orx::eNotSupported,
         "failed to load AP base file "},
        {"version.ufdb", true, wrong_version, orx::eNotSupported, "failed to load AP base file "},
        {"short.ufdb", true, short_file, orx::eBasesCorrupted, "failed to load AP base file "},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        tracer.clear();
        if (c.exists)
            WriteCoreFile(c.name, c.bytes);
        // The list is rewritten in each round and names one file, so files left by earlier rounds
        // play no part.
        WriteCoreFile("apu.set", std::string(c.name) + "\n");
        EXPECT_EQ(Create(), c.code);
        EXPECT_FALSE(engine);
        EXPECT_NE(Failure().find(std::string(c.message) + core + "/" + c.name), std::string::npos)
            << tracer.joined();
    }
}

TEST_F(DeterministicApTest, NamesThatLeaveTheCoreFolderAreRefused)
{
    // A valid database really lies there, so the refusal must come from the name and not from a
    // missing file.
    WriteBytes(bases + "/outside.ufdb", Database("outside.example", ""));
    for (const char* name : {"../outside.ufdb", "/etc/passwd", "sub/../../outside.ufdb", ".."}) {
        SCOPED_TRACE(name);
        tracer.clear();
        WriteCoreFile("apu.set", std::string(name) + "\n");
        EXPECT_EQ(Create(), orx::eBasesCorrupted);
        EXPECT_NE(Failure().find(std::string("the name '") + name + "' in " + core +
                                 "/apu.set leaves the core folder"),
                  std::string::npos)
            << tracer.joined();
        // The name is refused before any loading is traced.
        EXPECT_TRUE(TracedAt(orx::kTraceDebug, "DeterministicAP: loading").empty());
    }
}

TEST_F(DeterministicApTest, ANullUrlIsRefusedAndTheFlagKeptAsItWas)
{
    ASSERT_EQ(Create(), orx::sOk);
    // Set to true so that a write of false by the refused call would show.
    bool phishing = true;
    EXPECT_EQ(engine->Check(nullptr, &phishing), orx::eInvalidArg);
    EXPECT_TRUE(phishing);
    // The expected text holds the place of the check within deterministic_ap.cpp, so moving that
    // check changes this string.
    EXPECT_EQ(TracedAt(orx::kTraceError, "deterministic_ap.cpp:"),
              std::vector<std::string>{"deterministic_ap.cpp:161(url),(bool) failed: result = 0"});
}

TEST_F(DeterministicApTest, TheEngineAnswersItsTwoInterfacesAndNoOther)
{
    ASSERT_EQ(Create(), orx::sOk);
    // Id 0 is answered besides the two; the refused id is one that the heuristic engine answers.
    ExpectInterfaces(engine.get(), {0, 0x4527AF8D, 0x69FC56BB}, 0x23E78F4D);
}

TEST_F(DeterministicApTest, WithoutThePackedIoServiceTheConstructionFails)
{
    locator.Fail(crateio::ICrateIO::service_id, orx::eNotFound);
    EXPECT_EQ(Create(), orx::eNotFound);
    EXPECT_NE(Failure().find("failed to locate CrateIO factory"), std::string::npos);
}

TEST_F(DeterministicApTest, WithoutATracerNoEngineIsMade)
{
    // With no tracer there is no failure line to examine, only the code and the empty engine.
    locator.Forget(orx::ITracer::service_id);
    EXPECT_EQ(Create(), orx::eNoInterface);
    EXPECT_FALSE(engine);
}

TEST_F(DeterministicApTest, ADirectoryThatIsNotUtf8IsRefused)
{
    // The byte 0xFF occurs nowhere in valid UTF-8.
    EXPECT_EQ(CreateDeterministicAP(&locator, engine.Ref(), "bases\xff"), orx::eInvalidArg);
    EXPECT_FALSE(engine);
}

TEST(DeterministicApListTest, NamesAreTrimmedAndOnlyThoseInsideTheFolderPass)
{
    // Blanks go only from the ends, so "b c" keeps its inner space, and "last" counts without a
    // line end.
    EXPECT_EQ(zafsdk::DatabaseListNames(" a \r\n\n\t\v\f\r\nb c\nlast"),
              (std::vector<std::string>{"a", "b c", "last"}));
    EXPECT_TRUE(zafsdk::DatabaseListNames("").empty());
    // Two dots matter only as a whole path component, so "a..b" and "..a" pass.
    for (const char* inside : {"a", "sub/a", "a..b", "..a", "./a"})
        EXPECT_TRUE(zafsdk::IsNameInsideFolder(inside)) << inside;
    // Any ".." component is refused, even in "a/../b", which would stay inside. The explicit
    // length 3 keeps the zero byte, at which a C string would end.
    for (const std::string& outside :
         std::vector<std::string>{"/a", "..", "../a", "a/..", "a/../b", std::string("a\0b", 3)})
        EXPECT_FALSE(zafsdk::IsNameInsideFolder(outside)) << outside;
}

}  // namespace
}  // namespace antiphishing_test
