/*
 * Checks how the updater environment replaces a %Name% reference in a text with a product value or
 * with a folder below the bases folder. The fixture supplies the tracer through a scripted
 * locator, and each test makes its own environment for a given bases folder. Failures are checked
 * from three sides: the result code, the output string, which must stay as it was, and the trace
 * line. The last test covers object lifetime: the module's live count and the references held on
 * the locator.
 */
#include "zafsdk/source/updater/updater_environment.h"

#include <gtest/gtest.h>

#include <string>

#include "orx/module_object_count.h"
#include "orx/objptr.h"
#include "orx_test/capturing_tracer.h"
#include "orx_test/scriptable_locator.h"

namespace {

class UpdaterEnvironmentTest : public testing::Test {
protected:
    UpdaterEnvironmentTest() { locator.Provide(orx::ITracer::service_id, &tracer); }

    // The returned pointer takes over the reference from Create. It must be gone before the
    // fixture's locator is destroyed, which a local variable in the test ensures.
    orx::objptr_t<orx::IUpdaterEnvironment> Make(const std::string& bases_dir)
    {
        orx::objptr_t<orx::IUpdaterEnvironment> environment;
        *environment.Ref() = zafsdk::UpdaterEnvironment::Create(&locator, bases_dir);
        return environment;
    }

    orx_test::CapturingTracer tracer;
    orx_test::ScriptableLocator locator;
};

struct ExpandCase {
    const char* bases_dir;
    const char16_t* text;
    orx::result_t result;
    const char16_t* expanded;  // null: the output stays as it was
};

TEST_F(UpdaterEnvironmentTest, ExpansionTable)
{
    const ExpandCase cases[] = {
        {"/opt/bases", u"%HvnClntPackedConfigName%", orx::sOk, u"kc_zafsdk6.xms"},
        {"/opt/bases", u"%HvnHlpPackedFileName%", orx::sOk, u"kh_zafsdk6.xms"},
        {"/opt/bases", u"%ProductType%", orx::sOk, u"zafsdkl3"},
        {"/opt/bases", u"v%ProductVersion%!", orx::sOk, u"v6.0.0.313!"},
        {"/opt/bases", u"%Data%/index", orx::sOk, u"/opt/bases/data/index"},
        {"/opt/bases/", u"%Data%/index", orx::sOk, u"/opt/bases/data/index"},
        {"/opt/bases", u"%SelfUpdateFolder%", orx::sOk, u"/opt/bases/updater"},
        {"", u"%Data%", orx::sOk, u"data"},
        {"/opt/bases", u"%HvnClntConfigName%", orx::eNotFound, nullptr},
        {"/opt/bases", u"%data%", orx::eNotFound, nullptr},
        {"/opt/bases", u"no reference", orx::eNotImplemented, nullptr},
        {"/opt/bases", u"one % only", orx::eNotImplemented, nullptr},
        {"/opt/bases", u"%%", orx::eNotImplemented, nullptr},
        {"/opt/bases", u"%Data%/%Data%", orx::eNotImplemented, nullptr},
        {"/opt/bases", u"", orx::eNotImplemented, nullptr},
    };
    for (const ExpandCase& c : cases) {
        const auto environment = Make(c.bases_dir);
        // The marker shows whether a failed expansion wrote to its output.
        orx::string_t out(u"untouched");
        EXPECT_EQ(environment->ExpandString(c.text, out), c.result)
            << std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text));
        EXPECT_EQ(std::u16string(out.view()), c.expanded ? c.expanded : u"untouched");
    }
}

TEST_F(UpdaterEnvironmentTest, TraceLinesOfExpansionsAndUnknownNames)
{
    const auto environment = Make("/opt/bases");
    orx::string_t out;
    ASSERT_EQ(environment->ExpandString(u"%Data%/index", out), orx::sOk);
    ASSERT_EQ(environment->ExpandString(u"%HvnClntConfigName%", out), orx::eNotFound);
    ASSERT_EQ(environment->ExpandString(u"plain", out), orx::eNotImplemented);
    const auto lines = tracer.lines();
    // Three calls but two lines: a text without a reference is refused silently.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].level, orx::kTraceDebug);
    EXPECT_EQ(lines[0].text, "environment: '%Data%/index' is expanded to '/opt/bases/data/index'");
    EXPECT_EQ(lines[1].level, orx::kTraceWarning);
    EXPECT_EQ(lines[1].text, "environment: can not expand string '%HvnClntConfigName%', "
                             "variable HvnClntConfigName is unknown");

    // At the warning level the expansion line is not even formatted.
    tracer.clear();
    tracer.SetLevel(orx::kTraceWarning);
    ASSERT_EQ(environment->ExpandString(u"%Data%", out), orx::sOk);
    EXPECT_TRUE(tracer.lines().empty());
}

TEST_F(UpdaterEnvironmentTest, FolderThatIsNotTextFailsTheExpansionWithATraceLine)
{
    // The byte 0xFF cannot occur in UTF-8, so this folder has no UTF-16 form. Creation still
    // succeeds; the failure appears only when a variable that needs the folder is expanded.
    const auto environment = Make("/opt/\xff");
    orx::string_t out(u"untouched");
    EXPECT_EQ(environment->ExpandString(u"%Data%", out), orx::eInvalidArg);
    EXPECT_EQ(std::u16string(out.view()), u"untouched");
    const auto lines = tracer.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, orx::kTraceError);
    // Only the start is compared; the rest of the line is left open.
    EXPECT_EQ(lines[0].text.rfind("environment: failed to expand variable", 0), 0u);
}

TEST_F(UpdaterEnvironmentTest, AnswersItsInterfaceAndCountsAsALiveObject)
{
    // Compared as a difference, since other objects in the process may be alive too.
    const auto live_before = orx::ModuleObjectCount.load();
    {
        const auto environment = Make("/opt/bases");
        EXPECT_EQ(orx::ModuleObjectCount.load(), live_before + 1);
        EXPECT_GT(locator.refs(), 0u);
        for (const orx::iid_t iid : {orx::iid_t{0}, orx::IUpdaterEnvironment::interface_id}) {
            void* answer = nullptr;
            ASSERT_EQ(environment->QueryInterface(iid, &answer), orx::sOk);
            EXPECT_EQ(answer, environment.get());
            // Returns the reference added by the query, so that the end of the scope really
            // destroys the environment.
            environment->Release();
        }
        void* answer = &answer;
        EXPECT_EQ(environment->QueryInterface(0x12345678, &answer), orx::eNoInterface);
        EXPECT_EQ(answer, nullptr);
    }
    EXPECT_EQ(orx::ModuleObjectCount.load(), live_before);
    EXPECT_EQ(locator.refs(), 0u);
}

}  // namespace
