/*
 * Checks how XML configuration files are opened, navigated and turned into sizes, timeouts, log
 * levels, booleans and plain values, and which error each stage gives. The text parsers are first
 * called directly; the later tests write a small document to a temporary folder, open it through
 * the fixture's locator and walk from section to section. Expected messages contain rows and
 * columns, so the white space in the test documents matters as much as their content. Throw lines
 * are compared as well and have to follow when a throwing statement moves.
 */
#include "oem/helpers/qd_sdk/xml_config.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

#include "orx/exception.h"
#include "orx_test/scriptable_locator.h"
#include "trace_test_support.h"

namespace {

using qd_sdk::XmlConfig;
using sdk_test::MessageOf;
using sdk_test::WriteFile;

// Starts with the closing quote and bracket because the tests put the refused value directly in
// front of it.
const std::string kSizeSyntax =
    "'): Expected <number>(B|KB|MB|GB) format (like: '100KB' or '3MB')";
const std::string kTimeoutSyntax = "'): Expected <number>(ms|sec) format (like: '300ms' or '10sec')";

template <class Parser>
std::string RuntimeErrorOf(Parser parse, const std::string& value)
{
    try {
        parse(value);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    // Differs from the expected messages, so a value accepted by mistake fails the comparison and
    // is easy to spot in the output.
    return "<accepted>";
}

TEST(ParseSize, NumberAndOneUnitOf1024)
{
    // Units are powers of 1024 in any case: 100KB is 100 * 1024 = 102400 and 3GB is 3 * 1024 *
    // 1024 * 1024 = 3221225472. Leading zeros do not mean octal or an error: 007B is 7.
    const std::pair<std::string, std::uint32_t> accepted[] = {
        {"100KB", 102400}, {"100kb", 102400},   {"1b", 1},     {"0GB", 0},
        {"3Mb", 3145728},  {"3gB", 3221225472u}, {"007B", 7}, {"4294967295b", 4294967295u},
    };
    for (const auto& [value, bytes] : accepted)
        EXPECT_EQ(qd_sdk::ParseSize(value), bytes) << value;

    // The whole text has to match. Spaces, signs, fractions, a missing number or unit and extra
    // letters are refused, not trimmed or skipped.
    for (const std::string value : {"100 KB", "100", "KB", "-1KB", "1.5MB", "", " 1KB", "1KBB",
                                    "1kib", "+1b"})
        EXPECT_EQ(RuntimeErrorOf(qd_sdk::ParseSize, value),
                  "Configuration file error: Invalid size value ('" + value + kSizeSyntax)
            << value;
}

TEST(ParseSize, CountsThatDoNotFitIn32BitsAreInvalidIntegers)
{
    // The product has to fit, not just the number: 4GB is 4 * 2^30 = 2^32, one more than the
    // largest 32-bit count. The message quotes the digits without the unit, and the format hint is
    // absent because the syntax was right.
    const std::pair<std::string, std::string> refused[] = {
        {"4GB", "4"},
        {"5GB", "5"},
        {"4194304KB", "4194304"},
        {"4294967296b", "4294967296"},
        {"99999999999999999999999MB", "99999999999999999999999"},
    };
    for (const auto& [value, digits] : refused)
        EXPECT_EQ(RuntimeErrorOf(qd_sdk::ParseSize, value),
                  "Configuration file error: Invalid size value ('" + value +
                      "'): Invalid integer: '" + digits + "'")
            << value;
    // The largest whole number of KB that fits: 4194303 * 1024 = 4294966272, while one more gives
    // 2^32.
    EXPECT_EQ(qd_sdk::ParseSize("4194303KB"), 4294966272u);
}

TEST(ParseTimeout, MillisecondsOrSeconds)
{
    EXPECT_EQ(qd_sdk::ParseTimeout("300ms"), 300u);
    EXPECT_EQ(qd_sdk::ParseTimeout("10SEC"), 10000u);
    EXPECT_EQ(qd_sdk::ParseTimeout("0Ms"), 0u);
    // The largest number of seconds that fits: 4294967 * 1000 = 4294967000 stays below 4294967295,
    // and 4294968 seconds would pass it.
    EXPECT_EQ(qd_sdk::ParseTimeout("4294967sec"), 4294967000u);
    for (const std::string value : {"10s", "10 sec", "10", "sec", "-5ms", "10min"})
        EXPECT_EQ(RuntimeErrorOf(qd_sdk::ParseTimeout, value),
                  "Configuration file error: Invalid timeout value ('" + value + kTimeoutSyntax)
            << value;
    // Well formed but too large after the conversion to milliseconds, so the integer message is
    // expected in place of the format hint.
    for (const std::string digits : {"4294968", "5000000"})
        EXPECT_EQ(RuntimeErrorOf(qd_sdk::ParseTimeout, digits + "sec"),
                  "Configuration file error: Invalid timeout value ('" + digits +
                      "sec'): Invalid integer: '" + digits + "'");
}

// The message of the CheckFailedException that `parse` throws for `value`, with its throw site.
template <class Parser>
std::string CheckFailureOf(Parser parse, const std::string& value, std::int32_t line)
{
    try {
        parse(value);
    } catch (const orx::CheckFailedException& e) {
        // A wrong throw site is only recorded, so the message still goes back to the caller for
        // its own comparison.
        EXPECT_STREQ(e.GetFile(), "xml_config");
        EXPECT_EQ(e.GetLine(), line);
        return MessageOf(e);
    }
    return "<accepted>";
}

TEST(ParseLogLevel, LevelNamesInAnyCase)
{
    const std::pair<std::string, int> accepted[] = {
        {"dbg", 800}, {"DBG", 800}, {"Dbg", 800}, {"any", 1000}, {"non", 0},
        {"ERR", 300}, {"wrn", 500}, {"Inf", 700},
    };
    for (const auto& [value, level] : accepted)
        EXPECT_EQ(qd_sdk::ParseLogLevel(value), level) << value;
    // "800" is refused although it is the number behind dbg: only the names are accepted, and
    // spaces around them are not trimmed.
    for (const std::string value : {"warn", " dbg", "dbg ", "", "800"})
        EXPECT_EQ(CheckFailureOf(qd_sdk::ParseLogLevel, value, 217),
                  "Invalid log level value: '" + value +
                      "'. Allowed values: 'non', 'err', 'wrn', 'inf', 'dbg', 'any'")
            << value;
}

TEST(ParseBool, WordsForTrueAndFalseUntrimmed)
{
    for (const std::string value : {"Yes", "ON", "Enabled", "1", "true", "enable"})
        EXPECT_TRUE(qd_sdk::ParseBool(value)) << value;
    for (const std::string value : {"No", "0", "DISABLED", "off", "FALSE", "disable"})
        EXPECT_FALSE(qd_sdk::ParseBool(value)) << value;
    // The whole text has to be one of the words, so a trailing space or letter is refused. An
    // empty text is an error too, not false.
    for (const std::string value : {"y", "2", "true ", "", "enabledx"})
        EXPECT_EQ(CheckFailureOf(qd_sdk::ParseBool, value, 160),
                  "Invalid boolean value: '" + value + "'")
            << value;
}

TEST(LogLevelToString, NamesOrTheNumber)
{
    // A level between the named ones is written as its number. Names come out in upper case, so
    // parsing "wrn" and writing it back gives "WRN".
    const std::pair<int, std::string> cases[] = {
        {0, "NON"},   {300, "ERR"}, {500, "WRN"}, {700, "INF"},
        {800, "DBG"}, {1000, "ANY"}, {750, "750"}, {-1, "-1"},
    };
    for (const auto& [level, text] : cases)
        EXPECT_EQ(qd_sdk::LogLevelToString(level), text) << level;
    EXPECT_EQ(qd_sdk::LogLevelToString(qd_sdk::ParseLogLevel("wrn")), "WRN");
}

// The base fixture supplies the locator and the temporary folder through which the tests open
// their documents.
class XmlConfigTest : public sdk_test::ServicesModuleTest {
protected:
    // Returns the full path, so a test can write a document and open it in one expression.
    std::string Write(const std::string& name, const std::string& text)
    {
        const std::string path = folder_.File(name);
        WriteFile(path, text);
        return path;
    }
};

// Row 3, column 5 for LOGGING; CleanOld on row 4, column 9.
const char* const kLoggingDocument =
    "<?xml version=\"1.0\"?>\n"
    "<config>\n"
    "    <LOGGING>\n"
    "        <CleanOld>maybe</CleanOld>\n"
    "        <Size>12</Size>\n"
    "        <Name>trace</Name>\n"
    "    </LOGGING>\n"
    "</config>\n";

TEST_F(XmlConfigTest, AMissingFileKeepsThePreviousDocument)
{
    XmlConfig config;
    ASSERT_TRUE(config.OpenIfExists(locator(), Write("a.xml", kLoggingDocument)));
    // A missing file and a missing folder both give false, not an exception, and config stays on
    // the document opened before.
    EXPECT_FALSE(config.OpenIfExists(locator(), folder_.File("missing.xml")));
    EXPECT_FALSE(config.OpenIfExists(locator(), folder_.File("no/such/dir.xml")));
    EXPECT_EQ(config.GetName(), "config");
    EXPECT_EQ(config.GetSection("LOGGING").GetName(), "LOGGING");
}

TEST_F(XmlConfigTest, OpenOfAMissingFileIsNotFound)
{
    const std::string missing = folder_.File("missing.xml");
    // Open and the opening constructor have to fail alike, so both run through the same checks.
    for (const auto& open : std::initializer_list<std::function<void()>>{
             [&] { XmlConfig().Open(locator(), missing); },
             [&] { XmlConfig config(locator(), missing); }}) {
        try {
            open();
            ADD_FAILURE() << "a missing file was opened";
        } catch (const orx::ResultCodeException& e) {
            EXPECT_EQ(e.GetResult(), orx::eNotFound);
            // This exception carries no throw site: the source name is null and the line is 0.
            EXPECT_EQ(e.GetFile(), nullptr);
            EXPECT_EQ(e.GetLine(), 0);
            EXPECT_EQ(MessageOf(e), "File '" + missing + "' not found");
        }
    }
}

TEST_F(XmlConfigTest, OpenFailuresNameTheFile)
{
    struct Case {
        std::string file;
        // The smaller line belongs to opening the file, the larger one to parsing it, so it shows
        // which stage failed.
        std::int32_t line;
        orx::result_t result;
        std::string message;
    };
    const std::string directory = folder_.path();
    // Longer than the 255 bytes that common Linux file systems allow for a name. This is a failure
    // to open, not a missing file, so OpenIfExists has to throw and not return false.
    const std::string too_long = folder_.File(std::string(300, 'n'));
    // The end tag does not match its start tag. On row 2 the two spaces, "<Dir>" and "x" fill
    // columns 1 to 8, so the error is placed at column 9, where "</Dor>" begins.
    const std::string broken = Write("broken.xml", "<config>\n  <Dir>x</Dor>\n</config>\n");
    const Case cases[] = {
        {"", 67, orx::ePlatformError, "Error opening config file: ''"},
        {too_long, 67, orx::eInvalidSize, "Error opening config file: '" + too_long + "'"},
        // A directory opens; reading it is what fails.
        {directory, 73, orx::ePlatformError,
         "Error parsing config file '" + directory + "' at row 0, column 0: "},
        {broken, 73, orx::eMediaError,
         "Error parsing config file '" + broken + "' at row 2, column 9: Error reading end tag."},
    };
    for (const auto& c : cases) {
        XmlConfig config;
        try {
            config.OpenIfExists(locator(), c.file);
            ADD_FAILURE() << c.file;
        } catch (const orx::CheckResultFailedException& e) {
            EXPECT_STREQ(e.GetFile(), "xml_config");
            EXPECT_EQ(e.GetLine(), c.line);
            EXPECT_EQ(e.GetResult(), c.result) << c.file;
            // Only the start is compared, so text that follows the listed part does not have to be
            // spelled out in the cases.
            EXPECT_EQ(MessageOf(e).substr(0, c.message.size()), c.message) << MessageOf(e);
        }
    }
}

TEST_F(XmlConfigTest, AParseErrorCarriesTheParsersMessage)
{
    const std::string broken = Write("broken.xml", "<config>\n  <Dir>x</Dor>\n</config>\n");
    try {
        XmlConfig().OpenIfExists(locator(), broken);
        FAIL() << "a broken document was opened";
    } catch (const orx::CheckResultFailedException& e) {
        const std::string message = MessageOf(e);
        const std::string head = "Error parsing config file '" + broken + "' at row ";
        ASSERT_EQ(message.substr(0, head.size()), head);
        // The parser's own text follows the position.
        EXPECT_GT(message.size(), message.find(": ", head.size()) + 2);
    }
}

TEST_F(XmlConfigTest, ALocatorWithoutTheXmlStorageIsAnInterfaceFailure)
{
    orx_test::ScriptableLocator empty;
    // The file exists and is well formed, so only the lookup in the empty locator can make the
    // opening fail.
    const std::string file = Write("a.xml", kLoggingDocument);
    try {
        XmlConfig().OpenIfExists(&empty, file);
        FAIL() << "opened without a storage factory";
    } catch (const orx::GetInterfaceException& e) {
        EXPECT_EQ(e.GetIid(), 0x47EAA67Du);
        EXPECT_EQ(e.GetResult(), orx::eNoInterface);
    }
}

TEST_F(XmlConfigTest, NavigationAndLocations)
{
    XmlConfig config(locator(), Write("a.xml", kLoggingDocument));
    const XmlConfig logging = config.GetSection("LOGGING");
    EXPECT_EQ(logging.ErrorAtNode(), "at node 'LOGGING', row 3, column 5");
    ASSERT_EQ(logging.GetNodesCount(), 3u);
    EXPECT_EQ(logging.GetNode(0).GetName(), "CleanOld");
    EXPECT_EQ(logging.GetNode(2).GetName(), "Name");

    // Starts as a copy of the root, so it can be seen that an unsuccessful FindNode leaves its
    // output alone: the name is still "config".
    XmlConfig found = config;
    EXPECT_FALSE(logging.FindNode("Absent", found));
    EXPECT_EQ(found.GetName(), "config");
    EXPECT_TRUE(logging.FindNode("Size", found));
    // An empty name reads the text of the node itself; any other name asks for an attribute.
    EXPECT_EQ(found.GetValue<std::uint32_t>(""), 12u);
    EXPECT_EQ(std::u16string(logging.GetSection("Name").GetValue<orx::string_t>("").view()),
              u"trace");

    try {
        logging.GetSection("Absent");
        ADD_FAILURE() << "an absent section was found";
    } catch (const orx::CheckFailedException& e) {
        EXPECT_EQ(e.GetLine(), 97);
        EXPECT_EQ(MessageOf(e), " 'Absent' section is missing");
    }
    try {
        // Three children have the indices 0 to 2, so 3 is the first one past the end.
        logging.GetNode(3);
        ADD_FAILURE() << "a node past the end was given";
    } catch (const orx::ResultCodeException& e) {
        EXPECT_EQ(e.GetLine(), 105);
        EXPECT_EQ(e.GetResult(), orx::ePathNotFound);
        // The message begins with the source text of the failed call, so renaming a variable in
        // that expression changes what is expected here.
        EXPECT_EQ(MessageOf(e),
                  "m_node->GetNode(idx, node.Ref()) at node 'LOGGING', row 3, column 5: ");
    }
    // The document was opened for reading only: the storage makes no child.
    try {
        logging.CreateNode("New");
        ADD_FAILURE() << "a read-only document grew a node";
    } catch (const orx::CheckFailedException& e) {
        EXPECT_EQ(e.GetLine(), 139);
        EXPECT_EQ(MessageOf(e), "");
    }
}

TEST_F(XmlConfigTest, TypedValuesThatDoNotConvert)
{
    XmlConfig config(locator(), Write("a.xml", kLoggingDocument));
    const XmlConfig name = config.GetSection("LOGGING").GetSection("Name");
    try {
        name.GetValue<std::uint32_t>("");
        ADD_FAILURE() << "text read as a number";
    } catch (const orx::ResultCodeException& e) {
        // GetValue is a template whose check sits in the header, so the source name ends in ".h",
        // unlike the other throw sites.
        EXPECT_STREQ(e.GetFile(), "xml_config.h");
        EXPECT_EQ(e.GetLine(), 108);
        EXPECT_EQ(MessageOf(e), "Invalid node value at node 'Name', row 6, column 9: ");
    }
    try {
        name.GetValue<orx::string_t>("attribute");
        ADD_FAILURE() << "a missing attribute was read";
    } catch (const orx::ResultCodeException& e) {
        // A missing attribute has a result code of its own, so a caller can tell it from a value
        // that does not convert.
        EXPECT_EQ(e.GetResult(), orx::eFileNotFound);
    }
}

// A count is unsigned: a sign is refused as any other text that is no count.
TEST_F(XmlConfigTest, ACountWithASignIsNoCount)
{
    XmlConfig config(locator(), Write("counts.xml",
                                      "<counts>\n  <Plain>12</Plain>\n  <Negative>-5</Negative>\n"
                                      "  <Zero>-0</Zero>\n</counts>\n"));
    EXPECT_EQ(config.GetSection("Plain").GetValue<std::uint32_t>(""), 12u);
    // -0 equals 0 as a number, yet it is refused like -5: the sign itself makes the text invalid.
    for (const char* name : {"Negative", "Zero"}) {
        SCOPED_TRACE(name);
        try {
            config.GetSection(name).GetValue<std::uint32_t>("");
            ADD_FAILURE() << "a signed number read as a count";
        } catch (const orx::ResultCodeException& e) {
            EXPECT_STREQ(e.GetFile(), "xml_config.h");
            EXPECT_EQ(e.GetLine(), 108);
            EXPECT_EQ(e.GetResult(), orx::eUnexpected);
            // Negative stands on row 3 and Zero on row 4, told apart by the first letter. Both are
            // indented by two spaces, hence column 3.
            EXPECT_EQ(MessageOf(e), "Invalid node value at node '" + std::string(name) + "', row " +
                                        (name[0] == 'N' ? "3" : "4") + ", column 3: ");
        }
    }
}

TEST_F(XmlConfigTest, ParsedValuesAddTheNodesLocation)
{
    XmlConfig config(locator(), Write("a.xml", kLoggingDocument));
    const XmlConfig logging = config.GetSection("LOGGING");
    try {
        logging.GetSection("CleanOld").ParseValue(qd_sdk::ParseBool);
        ADD_FAILURE() << "maybe read as a boolean";
    } catch (const orx::CheckFailedException& e) {
        EXPECT_STREQ(e.GetFile(), "xml_config");
        // The same throw line as when ParseBool is called directly: ParseValue adds the node's
        // location to the message but keeps the parser's throw site.
        EXPECT_EQ(e.GetLine(), 160);
        EXPECT_EQ(MessageOf(e), "Invalid boolean value: 'maybe' at node 'CleanOld', row 4, column 9");
    }
    // Errors that are not the framework's pass as they are, without the location.
    try {
        logging.GetSection("Name").ParseValue(qd_sdk::ParseSize);
        ADD_FAILURE() << "trace read as a size";
    } catch (const std::runtime_error& e) {
        // Comparing the complete text shows that no location was added behind the format hint.
        EXPECT_EQ(std::string(e.what()),
                  "Configuration file error: Invalid size value ('trace" + kSizeSyntax);
    }
}

}  // namespace
