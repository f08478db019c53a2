// The SMTP transcript parser: what each kind of line sets, where parsing stops, how lines are
// split, and which unusable addresses are reported.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "orx_test/capturing_tracer.h"
#include "orx_test/temp_folder.h"
#include "zafsdk/source/ip_address.h"
#include "zafsdk/source/smtp_transcript.h"

namespace {

using zafsdk::SmtpTranscriptData;

// What NetworkOrderBytes gives for family 0, that is, when no address has been set.
const std::vector<std::uint8_t> kNoAddress;

// Rows fill this by position, so a new or moved member means changing each row in Cases(). An
// empty {} for the data before parsing stands for a freshly made SmtpTranscriptData.
struct TranscriptCase {
    // Becomes part of the test's name, so it must be unique among the rows and made of characters
    // that GoogleTest accepts there.
    const char* name;
    // A std::string and not a char pointer, so that a row can hold a zero byte.
    std::string transcript;
    // What the setters gave before the transcript is parsed.
    SmtpTranscriptData before;
    std::string helo_name;
    std::string client_name;
    std::string mail_from;
    std::vector<std::string> recipients;
    // 0 for no address, 4 or 6 otherwise.
    std::uint32_t family;
    // The address in network order.
    std::vector<std::uint8_t> address;
    // The warnings traced at level 500.
    std::vector<std::string> warnings;
};

SmtpTranscriptData WithRecipient(const std::string& recipient)
{
    SmtpTranscriptData data;
    data.recipients.push_back(recipient);
    return data;
}

SmtpTranscriptData WithIp4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d)
{
    SmtpTranscriptData data;
    const std::uint8_t bytes[4] = {a, b, c, d};
    zafsdk::SetIp4Address(data.client_address, bytes);
    return data;
}

// Fills each text field and one recipient, to show which of them a transcript replaces (the three
// texts) and which it extends (the recipients).
SmtpTranscriptData WithSetterTexts()
{
    SmtpTranscriptData data;
    data.helo_name = "set.helo";
    data.client_name = "set.client";
    data.mail_from = "<set@example.org>";
    data.recipients = {"<first@example.org>"};
    return data;
}

// The warning quotes just the text between the brackets, not the whole reply line.
const std::string kInvalid999 = "Invalid IP address in SMTP server HELO/EHLO response: '999.1.1.1'";

// Each row states all the fields after parsing, not only the one it is about, so it also fails
// when a line changes something it should leave alone.
std::vector<TranscriptCase> Cases()
{
    return {
        {"LowerCaseHeloSetsTheName", "helo mail.example.org\r\n", {}, "mail.example.org", "", "",
         {}, 0, kNoAddress, {}},
        {"BareHeloMatchesNothing", "HELO\r\nHELO \r\n", {}, "", "", "", {}, 0, kNoAddress, {}},
        {"HeloOfBlanksKeepsTheLastBlank", "HELO   \r\n", {}, " ", "", "", {}, 0, kNoAddress, {}},
        {"EhloThenHeloLeavesTheHeloName", "EHLO first.example\r\nHELO second.example\r\n", {},
         "second.example", "", "", {}, 0, kNoAddress, {}},
        {"HeloArgumentIsKeptAsWritten", "EHLO   [192.0.2.7] extra\r\n", {}, "[192.0.2.7] extra",
         "", "", {}, 0, kNoAddress, {}},
        {"MailFromWithoutBlankAndWithSize", "MAIL FROM:<a@example.org> SIZE=1234\r\n", {}, "", "",
         "<a@example.org> SIZE=1234", {}, 0, kNoAddress, {}},
        {"MailFromBlanksAfterTheColonAreDropped", "mail from:   <b@example.org>\r\n", {}, "", "",
         "<b@example.org>", {}, 0, kNoAddress, {}},
        {"MailFromNeedsText", "MAIL FROM:\r\n", {}, "", "", "", {}, 0, kNoAddress, {}},
        {"RecipientsAreAppendedAfterTheSetOnes",
         "RCPT TO:<x@example.org>\r\nrcpt to: <y@example.org>\r\n",
         WithRecipient("<set@example.org>"), "", "", "",
         {"<set@example.org>", "<x@example.org>", "<y@example.org>"}, 0, kNoAddress, {}},
        {"SameRecipientTwiceIsKeptTwice", "RCPT TO:<x@example.org>\r\nRCPT TO:<x@example.org>\r\n",
         {}, "", "", "", {"<x@example.org>", "<x@example.org>"}, 0, kNoAddress, {}},
        {"HelloReplyWithNameAndIp4",
         "250-mx.example.net Hello client.example.com [192.0.2.1], pleased to meet you\r\n", {},
         "", "client.example.com", "", {}, 4, {192, 0, 2, 1}, {}},
        {"HelloReplyWithoutAddressSetsTheNameOnly", "250 mx hello relay_host-1\r\n", {}, "",
         "relay_host-", "", {}, 0, kNoAddress, {}},
        {"NameWithADigitIsCutAndGivesNoAddress", "250 hello host9.example [192.0.2.9]\r\n", {}, "",
         "host", "", {}, 0, kNoAddress, {}},
        {"LastHelloOfTheLineCounts", "250 hello first [192.0.2.1] hello second\r\n", {}, "",
         "second", "", {}, 0, kNoAddress, {}},
        {"BracketReplyWithIp6SetsFamily6", "250 OK [2001:db8::1]\r\n", {}, "", "", "", {}, 6,
         {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, {}},
        {"UpperCaseHexInIp6", "250 OK [2001:DB8::A]\r\n", {}, "", "", "", {}, 6,
         {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x0a}, {}},
        {"LastBracketOfTheLineCounts", "250 from [192.0.2.1] via [192.0.2.2] ok\r\n", {}, "", "",
         "", {}, 4, {192, 0, 2, 2}, {}},
        {"Ip4AfterAnEarlierAddressReplacesIt", "250 x [192.0.2.3]\r\n", WithIp4(10, 0, 0, 1), "",
         "", "", {}, 4, {192, 0, 2, 3}, {}},
        {"InvalidAddressWarnsWhenNoneIsSet", "250 ok [999.1.1.1]\r\n", {}, "", "", "", {}, 0,
         kNoAddress, {kInvalid999}},
        {"InvalidAddressIsSilentWhenOneIsSet", "250 ok [999.1.1.1]\r\n", WithIp4(10, 0, 0, 1), "",
         "", "", {}, 4, {10, 0, 0, 1}, {}},
        {"InvalidAddressAfterAValidOneIsSilent", "250 ok [192.0.2.5]\r\n250 ok [999.1.1.1]\r\n",
         {}, "", "", "", {}, 4, {192, 0, 2, 5}, {}},
        {"ColonPastTheSixthCharacterIsReadAsIp4", "250 ok [1234567:1]\r\n", {}, "", "", "", {}, 0,
         kNoAddress, {"Invalid IP address in SMTP server HELO/EHLO response: '1234567:1'"}},
        {"LinesAfterDataAreIgnored", "HELO a.example\r\nDATA\r\nMAIL FROM:<late@example.org>\r\n"
                                     "HELO b.example\r\n",
         {}, "a.example", "", "", {}, 0, kNoAddress, {}},
        {"DataMustBeTheWholeLine", "DATA now\r\nMAIL FROM:<x@example.org>\r\n", {}, "", "",
         "<x@example.org>", {}, 0, kNoAddress, {}},
        {"LineFeedsAloneMakeOneLineThatMatchesNothing",
         "HELO a.example\nMAIL FROM:<a@example.org>\nRCPT TO:<b@example.org>\n", {}, "", "", "",
         {}, 0, kNoAddress, {}},
        {"LastLineWithoutLineEnd", "HELO a.example\r\nMAIL FROM:<tail@example.org>", {},
         "a.example", "", "<tail@example.org>", {}, 0, kNoAddress, {}},
        {"LoneCarriageReturnStaysInTheLine", "HELO a\rb\r\n", {}, "a\rb", "", "", {}, 0,
         kNoAddress, {}},
        {"ZeroByteIsPartOfTheText", std::string("MAIL FROM:<a\0b>\r\n", 17), {}, "", "",
         std::string("<a\0b>", 5), {}, 0, kNoAddress, {}},
        {"OtherLinesAreSkipped", "220 mx.example ESMTP\r\n\r\nQUIT\r\n250 2.0.0 Ok: queued\r\n",
         {}, "", "", "", {}, 0, kNoAddress, {}},
        {"TranscriptOverridesTheSetTexts",
         "EHLO t.helo\r\n250 hello t.client\r\nMAIL FROM:<t@example.org>\r\n"
         "RCPT TO:<second@example.org>\r\n",
         WithSetterTexts(), "t.helo", "t.client", "<t@example.org>",
         {"<first@example.org>", "<second@example.org>"}, 0, kNoAddress, {}},
        {"EmptyTranscriptLeavesTheSetTexts", "", WithSetterTexts(), "set.helo", "set.client",
         "<set@example.org>", {"<first@example.org>"}, 0, kNoAddress, {}},
    };
}

// Adds nothing to its base; it exists to give the table's tests a suite name and a parameter type.
class TranscriptTableTest : public testing::TestWithParam<TranscriptCase> {};

TEST_P(TranscriptTableTest, ParsesIntoTheSmtpData)
{
    const TranscriptCase& c = GetParam();
    orx_test::CapturingTracer tracer;
    // Parsing writes into the data it is given, and the parameter is const, so each run works on a
    // copy.
    SmtpTranscriptData data = c.before;
    // Pointer and size travel together, so a zero byte does not end the transcript early.
    zafsdk::ParseSmtpTranscript(&tracer, c.transcript.data(), c.transcript.size(), data);
    EXPECT_EQ(data.helo_name, c.helo_name);
    EXPECT_EQ(data.client_name, c.client_name);
    EXPECT_EQ(data.mail_from, c.mail_from);
    EXPECT_EQ(data.recipients, c.recipients);
    EXPECT_EQ(data.client_address.family, c.family);
    EXPECT_EQ(zafsdk::NetworkOrderBytes(data.client_address), c.address);
    std::vector<std::string> warnings;
    for (const orx_test::TracedLine& line : tracer.lines()) {
        // Lines at any other level fail the case as well, so the parser has to stay quiet apart
        // from its warnings.
        EXPECT_EQ(line.level, orx::kTraceWarning) << line.text;
        warnings.push_back(line.text);
    }
    EXPECT_EQ(warnings, c.warnings);
}

INSTANTIATE_TEST_SUITE_P(Lines, TranscriptTableTest, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<TranscriptCase>& info) {
                             // GoogleTest appends this to the suite and test name, so a failure
                             // names its row and not just an index.
                             return std::string(info.param.name);
                         });

TEST(ParseIpAddressTextTest, Ip4KeepsTheUpperTwelveBytesAndIp6SetsAll)
{
    SmtpTranscriptData data;
    // A filler that neither address contains shows which bytes a parse really writes.
    for (std::uint8_t& byte : data.client_address.address)
        byte = 0xEE;
    zafsdk::ParseIpAddressText(nullptr, "10.0.0.1", data);
    EXPECT_EQ(data.client_address.family, 4u);
    const std::uint8_t expected4[16] = {1, 0, 0, 10, 0xEE, 0xEE, 0xEE, 0xEE,
                                        0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_EQ(std::vector<std::uint8_t>(data.client_address.address, data.client_address.address + 16),
              std::vector<std::uint8_t>(expected4, expected4 + 16));

    // Parses into the same data on purpose: the IPv4 bytes and the filler must all be overwritten.
    zafsdk::ParseIpAddressText(nullptr, "::1", data);
    EXPECT_EQ(data.client_address.family, 6u);
    // The rest of the array is zero by initialisation. In the reversed order the final 1 of ::1
    // comes first.
    const std::uint8_t expected6[16] = {1};
    EXPECT_EQ(std::vector<std::uint8_t>(data.client_address.address, data.client_address.address + 16),
              std::vector<std::uint8_t>(expected6, expected6 + 16));
}

TEST(ParseIpAddressTextTest, UnusableTextsChangeNothing)
{
    // One text each with too few parts, a letter that is no hex digit, no characters, a zero byte,
    // and a trailing letter. The fourth is 7 + 1 + 4 = 12 characters long; a parser that stopped
    // at the zero byte would wrongly take it for 1.2.3.4.
    for (const std::string& text : {std::string("1.2.3"), std::string("::g"), std::string(""),
                                   std::string("1.2.3.4\0junk", 12), std::string("01.2.3.4x")}) {
        orx_test::CapturingTracer tracer;
        // Must be fresh for each text: once an address is set, an unusable one is dropped without
        // a warning and the count below would be 0.
        SmtpTranscriptData data;
        zafsdk::ParseIpAddressText(&tracer, text, data);
        EXPECT_EQ(data.client_address.family, 0u) << text;
        // ASSERT and not EXPECT, because the next check reads the first line and must not run
        // without one.
        ASSERT_EQ(tracer.lines().size(), 1u) << text;
        // Searching backwards from position 0 can match only at the very start, so this is a
        // prefix test.
        EXPECT_EQ(tracer.lines()[0].text.rfind("Invalid IP address in SMTP server HELO/EHLO "
                                               "response: '", 0),
                  0u);
    }
}

TEST(LoadSmtpTranscriptTest, ReadsTheFileWholeAndFailsForAMissingOne)
{
    orx_test::TempFolder folder;
    const std::string path = folder.File("session.txt");
    // Binary mode keeps each CR LF as written on every platform, which matters because the parser
    // splits lines at that pair. The unnamed stream is destroyed at the end of the statement, so
    // the file is flushed and closed before it is loaded.
    std::ofstream(path, std::ios::binary) << "HELO file.example\r\nRCPT TO:<r@example.org>\r\n";
    SmtpTranscriptData data;
    zafsdk::LoadSmtpTranscript(nullptr, path, data);
    EXPECT_EQ(data.helo_name, "file.example");
    EXPECT_EQ(data.recipients, std::vector<std::string>{"<r@example.org>"});
    // A missing file is reported by an exception, so callers have to be ready for one.
    EXPECT_ANY_THROW(zafsdk::LoadSmtpTranscript(nullptr, folder.File("missing.txt"), data));
}

TEST(ParseSmtpTranscriptTest, LongLinesAreParsedWithoutRecursion)
{
    // A backtracking engine would recurse once per character of these lines.
    const std::string name(4 << 20, 'a');
    // The names are 4 << 20 = 4,194,304 characters long. They consist of letters because a digit
    // would cut the client name short. The third line is all opening brackets, each a possible
    // start of an address that never closes.
    const std::string transcript = "250 hello " + name + " [192.0.2.1]\r\nHELO " + name +
                                   "\r\n250 " + std::string(4 << 20, '[') + "\r\n";
    SmtpTranscriptData data;
    zafsdk::ParseSmtpTranscript(nullptr, transcript.data(), transcript.size(), data);
    // Comparing with the full name shows that long text is neither cut nor skipped.
    EXPECT_EQ(data.client_name, name);
    EXPECT_EQ(data.helo_name, name);
    // The address comes from the first line; the line of brackets must leave it in place.
    EXPECT_EQ(zafsdk::NetworkOrderBytes(data.client_address),
              (std::vector<std::uint8_t>{192, 0, 2, 1}));
}

}  // namespace
