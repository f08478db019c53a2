/*
 * Checks how a logging configuration file becomes a TraceSettings record, and how such a record is
 * written to a tracer. The loading tests write a file, run LoadTraceConfiguration on it with the
 * real service locator, and compare either the fields or the message of the exception. The record
 * is passed in and changed in place, so several tests start from one that is already filled, to
 * see which fields a load leaves alone. The level words and the dump are tested without any file.
 */
#include "oem/helpers/qd_sdk/trace_settings.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "orx/exception.h"
#include "orx/filesystem.h"
#include "orx_test/capturing_tracer.h"
#include "trace_test_support.h"

namespace {

using qd_sdk::TraceSettings;
using sdk_test::MessageOf;

// The folder that an empty or relative Dir is resolved against, asked from the library so that the
// expected paths hold wherever the test program lies.
std::string ExecutableDirectory()
{
    std::string directory;
    EXPECT_EQ(orx::filesystem::GetExecutableDirectory(directory), orx::sOk);
    return directory;
}

std::string Utf8(const orx::string_t& text) { return qd_sdk::ToUtf8String(text); }

// A zaflog.conf with the required keys; `extra` goes inside the root element after them.
std::string Conf(const std::string& dir, const std::string& level, const std::string& extra = "",
                 const std::string& syslog = "no", const std::string& size = "0")
{
    // Failure messages quote rows and columns, so this layout is part of the tests: Dir is in row
    // 3, Level 4, SizeLimit 5, CleanOld 6 and WriteToSyslog 7, and the two blanks of indent put
    // each key at column 3. `extra` comes after them and moves none of these rows. CleanOld is
    // fixed at yes.
    return "<?xml version=\"1.0\"?>\n<LOGGING>\n  <Dir>" + dir + "</Dir>\n  <Level>" + level +
           "</Level>\n  <SizeLimit>" + size + "</SizeLimit>\n  <CleanOld>yes</CleanOld>\n"
           "  <WriteToSyslog>" + syslog + "</WriteToSyslog>\n" + extra + "</LOGGING>\n";
}

// Loads texts through a real file in the test's temporary folder. The same path is overwritten by
// each load, so a test can go through many texts.
class TraceConfigurationTest : public sdk_test::ServicesModuleTest {
protected:
    // The settings after loading `text` as the configuration file.
    TraceSettings Load(const std::string& text)
    {
        sdk_test::WriteFile(file_, text);
        TraceSettings settings;
        EXPECT_TRUE(qd_sdk::LoadTraceConfiguration(settings, locator(), file_));
        return settings;
    }
    // The message of the failure of loading `text`.
    std::string Failure(const std::string& text)
    {
        sdk_test::WriteFile(file_, text);
        TraceSettings settings;
        try {
            qd_sdk::LoadTraceConfiguration(settings, locator(), file_);
        } catch (const orx::CheckFailedException& e) {
            return MessageOf(e);
        }
        // Matches none of the expected messages, so a text that loads by mistake shows up as a
        // plain difference.
        return "<loaded>";
    }
    // The frame put around failures that concern the keys of the file. Parse failures do not get
    // it.
    std::string Wrapped(const std::string& message) const
    {
        return "Error in configuration file '" + file_ + "': " + message;
    }

    // Initialised from folder_, which belongs to the base class and therefore already exists at
    // this point.
    const std::string file_ = folder_.File("zaflog.conf");
};

// A missing file is reported by the return value and not by an exception, even when its folder is
// missing too. The record keeps the values set before the call.
TEST_F(TraceConfigurationTest, AnAbsentFileKeepsTheRecord)
{
    TraceSettings settings;
    settings.level = 500;
    settings.destination = qd_sdk::kTraceToSyslog;
    EXPECT_FALSE(qd_sdk::LoadTraceConfiguration(settings, locator(), file_));
    EXPECT_FALSE(
        qd_sdk::LoadTraceConfiguration(settings, locator(), folder_.File("none/zaflog.conf")));
    EXPECT_EQ(settings.level, 500);
    EXPECT_EQ(settings.destination, qd_sdk::kTraceToSyslog);

    // A fresh record has a level of 1000 and still traces nothing, because its destination is
    // none.
    const TraceSettings defaults;
    EXPECT_EQ(defaults.destination, qd_sdk::kTraceToNone);
    EXPECT_EQ(defaults.level, 1000);
    EXPECT_EQ(defaults.size_limit, 0u);
    EXPECT_FALSE(defaults.clean_old);
    EXPECT_FALSE(defaults.save_messages);
    EXPECT_TRUE(defaults.log_directory.empty());
}

// The destination follows from several keys in a fixed order: level non gives none, then the
// console wins over syslog, and a file is what remains. OutputToConsole may be left out, as the
// first row shows.
TEST_F(TraceConfigurationTest, TheKeysOfTheFile)
{
    const std::string exe = ExecutableDirectory();
    struct Case {
        const char* what;
        std::string text;
        std::int32_t destination;
        int level;
        std::string directory;
    };
    const std::string console_on = "  <OutputToConsole>true</OutputToConsole>\n";
    // A Dir that is not absolute is placed below the program's folder and its dot parts are
    // folded: logs/../trace/./x ends as trace/x. The level word may have capitals and blanks
    // around it.
    const Case cases[] = {
        {"file", Conf("/var/log/sdk", "inf"), qd_sdk::kTraceToFile, 700, "/var/log/sdk"},
        {"syslog", Conf("/l", "err", "", "yes"), qd_sdk::kTraceToSyslog, 300, "/l"},
        {"console beats syslog", Conf("/l", "wrn", console_on, "yes"), qd_sdk::kTraceToConsole,
         500, "/l"},
        {"console off", Conf("/l", "wrn", "  <OutputToConsole>off</OutputToConsole>\n", "on"),
         qd_sdk::kTraceToSyslog, 500, "/l"},
        {"non is none even with the console", Conf("/l", "non", console_on),
         qd_sdk::kTraceToNone, 0, "/l"},
        {"capitals and blanks", Conf("/l", " DBG "), qd_sdk::kTraceToFile, 800, "/l"},
        {"empty dir", Conf("", "dbg"), qd_sdk::kTraceToFile, 800, exe},
        {"relative dir", Conf("logs/../trace/./x", "dbg"), qd_sdk::kTraceToFile, 800,
         exe + "/trace/x"},
    };
    for (const auto& c : cases) {
        const TraceSettings settings = Load(c.text);
        EXPECT_EQ(settings.destination, c.destination) << c.what;
        EXPECT_EQ(settings.level, c.level) << c.what;
        EXPECT_EQ(Utf8(settings.log_directory), c.directory) << c.what;
        EXPECT_TRUE(settings.clean_old) << c.what;
        EXPECT_FALSE(settings.save_messages) << c.what;
    }
}

TEST_F(TraceConfigurationTest, SizeLimitAndSavedMessages)
{
    const TraceSettings saving = Load(Conf(
        "/l", "inf",
        "  <SaveMIMEs>\n    <Enable>yes</Enable>\n    <MIMEFolder>mimes/./x</MIMEFolder>\n"
        "  </SaveMIMEs>\n",
        "no", "25"));
    EXPECT_EQ(saving.size_limit, 25u);
    EXPECT_TRUE(saving.save_messages);
    // MIMEFolder is kept as written, dot part included, whereas Dir is turned into a full path.
    EXPECT_EQ(Utf8(saving.messages_folder), "mimes/./x");

    // A SaveMIMEs element without its keys turns saving off; without the element the record
    // keeps what it had.
    sdk_test::WriteFile(file_, Conf("/l", "inf", "  <SaveMIMEs/>\n"));
    // Starts from the record that has saving switched on, since a fresh one could not show whether
    // the load cleared the fields.
    TraceSettings settings = saving;
    ASSERT_TRUE(qd_sdk::LoadTraceConfiguration(settings, locator(), file_));
    EXPECT_FALSE(settings.save_messages);
    EXPECT_TRUE(settings.messages_folder.empty());

    sdk_test::WriteFile(file_, Conf("/l", "inf"));
    settings = saving;
    ASSERT_TRUE(qd_sdk::LoadTraceConfiguration(settings, locator(), file_));
    EXPECT_TRUE(settings.save_messages);
    // SizeLimit is in the file and goes from 25 back to 0, while the saving flag, whose element is
    // missing, stays set.
    EXPECT_EQ(settings.size_limit, 0u);
}

// A bad value is reported with its node and position, a missing key with its name alone. In either
// case the message is wrapped with the path of the file.
TEST_F(TraceConfigurationTest, FailuresInsideTheKeysNameTheFile)
{
    struct Case {
        std::string text;
        std::string message;
    };
    // Built by hand because Conf always writes a Dir. An empty Dir is accepted, so the element
    // itself has to be absent.
    const std::string without_dir =
        "<LOGGING><Level>inf</Level><SizeLimit>0</SizeLimit><CleanOld>no</CleanOld>"
        "<WriteToSyslog>no</WriteToSyslog></LOGGING>";
    // The texts are compared whole, including the blank at the end of the SizeLimit messages and
    // the one at the start of the Dir message. Together with the wrapper the latter gives two
    // blanks after the colon.
    const Case cases[] = {
        {Conf("/l", "any"), "Invalid WriteLog value at node 'Level', row 4, column 3"},
        {Conf("/l", "warn"), "Invalid WriteLog value at node 'Level', row 4, column 3"},
        {Conf("/l", "inf", "", "no", "abc"),
         "Invalid node value at node 'SizeLimit', row 5, column 3: "},
        // A count has no sign: -5 is no 4294967291 MiB.
        {Conf("/l", "inf", "", "no", "-5"),
         "Invalid node value at node 'SizeLimit', row 5, column 3: "},
        {Conf("/l", "inf", "", "no", "-0"),
         "Invalid node value at node 'SizeLimit', row 5, column 3: "},
        {Conf("/l", "inf", "", "maybe"),
         "Invalid boolean value: 'maybe' at node 'WriteToSyslog', row 7, column 3"},
        {without_dir, " 'Dir' section is missing"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Failure(c.text), Wrapped(c.message)) << c.text;
}

// There is no roll-back. Dir and Level are read before the bad SizeLimit and stay in the record,
// while the destination has not been worked out yet and keeps its default.
TEST_F(TraceConfigurationTest, FieldsReadBeforeAFailureKeepTheirValues)
{
    sdk_test::WriteFile(file_, Conf("/kept", "dbg", "", "no", "abc"));
    TraceSettings settings;
    EXPECT_THROW(qd_sdk::LoadTraceConfiguration(settings, locator(), file_),
                 orx::CheckFailedException);
    EXPECT_EQ(Utf8(settings.log_directory), "/kept");
    EXPECT_EQ(settings.level, 800);
    EXPECT_EQ(settings.destination, qd_sdk::kTraceToNone);
}

// Text that is not well formed fails with a different type of exception and a message of its own,
// without the wrapper that failures in the keys get.
TEST_F(TraceConfigurationTest, AFileThatDoesNotParseIsNotWrapped)
{
    sdk_test::WriteFile(file_, "<LOGGING><Dir>");
    TraceSettings settings;
    try {
        qd_sdk::LoadTraceConfiguration(settings, locator(), file_);
        FAIL() << "a broken file was read";
    } catch (const orx::CheckResultFailedException& e) {
        const std::string head = "Error parsing config file '" + file_ + "'";
        // Compares the beginning alone, as the rest of the message carries further detail that is
        // not checked here.
        EXPECT_EQ(MessageOf(e).substr(0, head.size()), head);
    }
}

// Blanks, tabs and line ends around the word are dropped, but not inside it, so "d bg" is refused.
// So is "any", although the dump writes ANY for level 1000. The message here has no node or file;
// the loader adds those.
TEST(ParseTraceLevel, FiveWordsTrimmedInAnyCase)
{
    const std::pair<std::string, int> accepted[] = {
        {"dbg", 800}, {"err", 300}, {"wrn", 500}, {"inf", 700}, {"non", 0}, {"\t Inf \n", 700},
    };
    for (const auto& [text, level] : accepted)
        EXPECT_EQ(qd_sdk::ParseTraceLevel(text), level) << text;
    for (const std::string text : {"any", "ANY", "debug", "", "d bg"}) {
        try {
            qd_sdk::ParseTraceLevel(text);
            ADD_FAILURE() << text;
        } catch (const orx::RuntimeError& e) {
            EXPECT_EQ(MessageOf(e), "Invalid WriteLog value");
        }
    }
}

// The dump is traced at level 750: a tracer at 750 gets the seven lines, one at 700 gets none.
TEST(TraceSettingsDump, SevenLinesAtLevel750)
{
    TraceSettings settings;
    settings.destination = qd_sdk::kTraceToFile;
    settings.log_directory = qd_sdk::FromUtf8("/var/log/sdk");
    settings.clean_old = true;
    settings.messages_folder = qd_sdk::FromUtf8("/m");
    orx_test::CapturingTracer tracer(750);
    TraceSettings::Dump(settings, &tracer);
    // The level was left at its default of 1000, which is written as ANY.
    EXPECT_EQ(tracer.joined(),
              "LOGGING: Dir: /var/log/sdk\n"
              "LOGGING: WriteLog: ANY\n"
              "LOGGING: SizeLimit: 0 MiB\n"
              "LOGGING: CleanOld: yes\n"
              "LOGGING: Destination: file\n"
              "LOGGING: SaveMIMEs/Enabled: no\n"
              "LOGGING: SaveMIMEs/MIMEFolder: /m\n");
    for (const auto& line : tracer.lines())
        EXPECT_EQ(line.level, 750u);

    orx_test::CapturingTracer information(700);
    TraceSettings::Dump(settings, &information);
    EXPECT_TRUE(information.lines().empty());
}

TEST(TraceSettingsDump, DestinationNamesAndLevelsAsWritten)
{
    // The numbers outside 0 to 3 on both sides must give a text as well and not read beyond the
    // names.
    const std::pair<std::int32_t, std::string> names[] = {
        {0, "none"}, {1, "file"}, {2, "syslog"}, {3, "console"}, {4, "[unknown]"}, {-1, "[unknown]"},
    };
    for (const auto& [destination, name] : names)
        EXPECT_EQ(qd_sdk::TraceDestinationName(destination), name);

    TraceSettings settings;
    // No level word stands for 750, so the dump has to write the number itself.
    settings.level = 750;
    settings.size_limit = 42;
    orx_test::CapturingTracer tracer;
    TraceSettings::Dump(settings, &tracer);
    const auto lines = tracer.lines();
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[1].text, "LOGGING: WriteLog: 750");
    EXPECT_EQ(lines[2].text, "LOGGING: SizeLimit: 42 MiB");
    EXPECT_EQ(lines[3].text, "LOGGING: CleanOld: no");
    EXPECT_EQ(lines[4].text, "LOGGING: Destination: none");
}

}  // namespace
