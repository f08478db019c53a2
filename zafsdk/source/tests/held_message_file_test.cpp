// The held message files of the reputation-filtering store: names, bytes and reading back.
#include "zafsdk/source/held_message_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "oem/helpers/qd_sdk/md5.h"
#include "oem/helpers/qd_sdk/to_string.h"
#include "orx/exception.h"
#include "orx_test/temp_folder.h"
#include "zafsdk/source/ip_address.h"
#include "zafsdk/source/tables/result_mapping.h"
#include "zafsdk/zafsdk.h"

namespace {

using zafsdk::MessageEnvelope;

// Stream buffer iterators skip no white space, so the bytes come back exactly. A file that cannot
// be opened gives an empty string.
std::string FileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The temporary stream closes at the end of the statement, so the bytes are written out before the
// caller reads the file.
void PutBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The digest has to be that of the body, because LoadHeldFile compares the two and refuses the
// file when they differ.
MessageEnvelope Message(const std::string& body)
{
    MessageEnvelope message;
    message.message = body;
    message.md5 = qd_sdk::md5_hex(body);
    return message;
}

// The code and the description of what LoadHeldFile throws.
struct Failure {
    // Stays 0 when the load threw nothing.
    orx::result_t code = 0;
    std::string text;
};

// Catches orx::ResultCodeException only; an exception of another type goes on to fail the test.
Failure LoadFailure(const std::string& path)
{
    MessageEnvelope loaded;
    try {
        zafsdk::LoadHeldFile(path, loaded);
    } catch (const orx::ResultCodeException& failure) {
        return {failure.GetResult(), qd_sdk::ToUtf8String(failure.GetDescription())};
    }
    return {};
}

TEST(HeldMessageFileTest, NamesCarryTheScanIdInTenDigits)
{
    EXPECT_EQ(zafsdk::HeldFileName(42), "zaf-rf-0000000042.msg");
    EXPECT_EQ(zafsdk::HeldFileName(1), "zaf-rf-0000000001.msg");
    EXPECT_EQ(zafsdk::HeldFileName(123456), "zaf-rf-0000123456.msg");
    // The largest 32-bit id has ten digits itself, so no id outgrows the padded width.
    EXPECT_EQ(zafsdk::HeldFileName(0xFFFFFFFFu), "zaf-rf-4294967295.msg");
    // A separator is put in only when the folder does not already end with one.
    EXPECT_EQ(zafsdk::HeldFilePath("/q", 7), "/q/zaf-rf-0000000007.msg");
    EXPECT_EQ(zafsdk::HeldFilePath("/q/", 7), "/q/zaf-rf-0000000007.msg");
}

TEST(HeldMessageFileTest, StoredNamesAreTheStoresPatternOnly)
{
    // The part between the prefix and ".msg" must not be empty but need not be a number, so
    // "zaf-rf-x.msg" counts as stored. Prefix and ending must stand at the very ends of the name.
    const struct {
        const char16_t* name;
        bool stored;
    } cases[] = {
        {u"zaf-rf-0000000007.msg", true}, {u"zaf-rf-x.msg", true},
        {u"zaf-rf-1.77.0.tmp.msg", true}, {u"zaf-rf-.msg", false},
        {u"zaf-rf-1.txt", false},         {u"x-zaf-rf-1.msg", false},
        {u"zaf-rf-1.msg.bak", false},     {u"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(zafsdk::IsStoredFileName(orx::string_t(c.name)), c.stored)
            << qd_sdk::ToUtf8String(orx::string_t(c.name));
}

TEST(HeldMessageFileTest, SixLinesThenTheBody)
{
    MessageEnvelope message = Message("Subject: x\r\n\r\nbody");
    const std::uint8_t address[4] = {192, 0, 2, 1};
    zafsdk::SetIp4Address(message.smtp.client_address, address);
    message.smtp.client_name = "mx.exa\r\nmple.org";
    message.smtp.helo_name = "he\r\nlo";
    message.smtp.mail_from = "from@example.org\r";
    message.smtp.recipients = {"a@example.org", "b;c@example.org\n"};
    EXPECT_EQ(zafsdk::HeldFileHeader(message),
              "192.0.2.1\nmx.example.org\nhelo\nfrom@example.org\na@example.org;bc@example.org\n" +
                  message.md5 + "\n");
    // No envelope at all: five empty lines, then the digest.
    EXPECT_EQ(zafsdk::HeldFileHeader(Message("")),
              "\n\n\n\n\nd41d8cd98f00b204e9800998ecf8427e\n");
}

class HeldFileRoundTripTest : public testing::Test {
protected:
    // Writes the message, checks the raw bytes and loads the file into a fresh envelope, so that
    // nothing of the original can pass for something read back.
    MessageEnvelope RoundTrip(const MessageEnvelope& message)
    {
        const std::string header = zafsdk::HeldFileHeader(message);
        zafsdk::WriteHeldFile(path, header, message.message);
        // The body follows the header directly, with no length before it and nothing after it.
        EXPECT_EQ(FileBytes(path), header + message.message);
        MessageEnvelope loaded;
        zafsdk::LoadHeldFile(path, loaded);
        return loaded;
    }

    // Must be declared before path, whose initializer asks it for the folder.
    orx_test::TempFolder folder;
    const std::string path = zafsdk::HeldFilePath(folder.path(), 9);
};

TEST_F(HeldFileRoundTripTest, AddressesOfBothFamiliesReadBack)
{
    MessageEnvelope message = Message("hello");
    const std::uint8_t v4[4] = {192, 0, 2, 1};
    zafsdk::SetIp4Address(message.smtp.client_address, v4);
    MessageEnvelope loaded = RoundTrip(message);
    EXPECT_EQ(loaded.smtp.client_address.family, 4u);
    EXPECT_EQ(zafsdk::NetworkOrderBytes(loaded.smtp.client_address),
              std::vector<std::uint8_t>(v4, v4 + 4));

    const std::uint8_t v6[16] = {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    zafsdk::SetIp6Address(message.smtp.client_address, v6);
    // The address is written in its shortened form: 11 characters and the line feed make the 12
    // compared.
    EXPECT_EQ(zafsdk::HeldFileHeader(message).substr(0, 12), "2001:db8::1\n");
    loaded = RoundTrip(message);
    EXPECT_EQ(loaded.smtp.client_address.family, 6u);
    EXPECT_EQ(zafsdk::NetworkOrderBytes(loaded.smtp.client_address),
              std::vector<std::uint8_t>(v6, v6 + 16));
}

TEST_F(HeldFileRoundTripTest, TextsRecipientsAndAnyBodyBytesReadBack)
{
    // These 23 bytes include line feeds, a zero and a final empty line, so the reader must stop
    // splitting lines after the digest and take the rest as it is.
    const std::string body("line\nwith\0zero\r\nbytes\n\n", 23);
    MessageEnvelope message = Message(body);
    message.smtp.client_name = "client";
    message.smtp.helo_name = "helo";
    message.smtp.mail_from = "from@example.org";
    message.smtp.recipients = {"a@example.org", "b@example.org"};
    const MessageEnvelope loaded = RoundTrip(message);
    EXPECT_EQ(loaded.message, body);
    EXPECT_EQ(loaded.md5, message.md5);
    // No address was set, and the empty first line reads back as family 0.
    EXPECT_EQ(loaded.smtp.client_address.family, 0u);
    EXPECT_EQ(loaded.smtp.client_name, "client");
    EXPECT_EQ(loaded.smtp.helo_name, "helo");
    EXPECT_EQ(loaded.smtp.mail_from, "from@example.org");
    EXPECT_EQ(loaded.smtp.recipients, (std::vector<std::string>{"a@example.org", "b@example.org"}));
    EXPECT_EQ(FileBytes(path).size(), zafsdk::HeldFileHeader(message).size() + body.size());

    // An empty recipient line means no recipients, not one empty recipient.
    EXPECT_TRUE(RoundTrip(Message("x")).smtp.recipients.empty());
}

TEST_F(HeldFileRoundTripTest, RecipientLineSplitsAtEverySeparator)
{
    const std::string md5 = qd_sdk::md5_hex("b");
    const struct {
        const char* line;
        std::vector<std::string> recipients;
    } cases[] = {
        {"a;;c", {"a", "", "c"}},
        {";a", {"", "a"}},
        {"a;", {"a"}},
        {"", {}},
    };
    for (const auto& c : cases) {
        // Four line feeds leave the address, both names and the sender empty, which makes the
        // case's text the fifth line. The digest is that of the body "b", so the load gets past
        // the digest check.
        PutBytes(path, std::string("\n\n\n\n") + c.line + "\n" + md5 + "\nb");
        MessageEnvelope loaded;
        zafsdk::LoadHeldFile(path, loaded);
        EXPECT_EQ(loaded.smtp.recipients, c.recipients) << c.line;
    }
    // An address line that is no address is no failure.
    PutBytes(path, "not-an-address\n\n\n\n\n" + md5 + "\nb");
    MessageEnvelope loaded;
    zafsdk::LoadHeldFile(path, loaded);
    EXPECT_EQ(loaded.smtp.client_address.family, 0u);
}

// Every list of recipients reads back as many as it had, empty ones where they were: a last
// empty recipient, which the reader's rule would drop, is written with one more separator.
TEST_F(HeldFileRoundTripTest, EveryRecipientListReadsBackWithItsCount)
{
    // Joining "a" and an empty recipient gives "a;", which would read back as "a" alone; "a;;"
    // reads back as two. A single empty recipient likewise becomes ";", since an empty line would
    // mean none.
    const struct {
        std::vector<std::string> recipients;
        const char* line;
    } cases[] = {
        {{}, ""},
        {{""}, ";"},
        {{"a"}, "a"},
        {{"a", ""}, "a;;"},
        {{"", ""}, ";;"},
        {{"", "a"}, ";a"},
        {{"a", "", "b"}, "a;;b"},
        // Empty once its separators are taken out.
        {{"a", ";;"}, "a;;"},
    };
    for (const auto& c : cases) {
        MessageEnvelope message = Message("body");
        message.smtp.recipients = c.recipients;
        EXPECT_EQ(zafsdk::HeldFileHeader(message), "\n\n\n\n" + std::string(c.line) + "\n" +
                                                       message.md5 + "\n")
            << c.line;
        std::vector<std::string> expected;
        // Taking the separators out of ";;" leaves an empty text, and its place in the list is
        // kept.
        for (const std::string& recipient : c.recipients)
            expected.push_back(recipient == ";;" ? "" : recipient);
        EXPECT_EQ(RoundTrip(message).smtp.recipients, expected) << c.line;
    }
}

TEST_F(HeldFileRoundTripTest, DamagedOrMissingFilesFailWithTheIoCode)
{
    const MessageEnvelope message = Message("Subject: held\r\n\r\nthe body");
    zafsdk::WriteHeldFile(path, zafsdk::HeldFileHeader(message), message.message);
    const std::string whole = FileBytes(path);
    const std::string corrupted =
        "error reading file: '" + path +
        "': resulting body md5 does not match, file is corrupted: 0xa0100002";
    std::string changed = whole;
    // Flipping the lowest bit turns the final "y" into "x": the length stays the same and only the
    // digest can tell.
    changed.back() ^= 1;
    // The other damages are a lost last byte, a cut inside the digest line, an empty file, and an
    // extra first line. That last one moves the empty recipient line to where the digest is
    // expected.
    const std::string damages[] = {changed, whole.substr(0, whole.size() - 1),
                                   whole.substr(0, 10), "", "\n" + whole};
    for (const std::string& damaged : damages) {
        PutBytes(path, damaged);
        const Failure failure = LoadFailure(path);
        EXPECT_EQ(failure.code, zafsdk::kHeldFileError) << damaged;
        // A result of 0 from rfind with position 0 means that the text begins with the expected
        // words; what follows them is left open.
        EXPECT_EQ(failure.text.rfind(corrupted, 0), 0u) << failure.text;
    }
    // A missing file gives the same code as a damaged one, but its text lacks the part about the
    // digest.
    std::filesystem::remove(path);
    const Failure missing = LoadFailure(path);
    EXPECT_EQ(missing.code, zafsdk::kHeldFileError);
    EXPECT_EQ(missing.text.rfind("error reading file: '" + path + "': 0xa0100002", 0), 0u)
        << missing.text;
    // Hosts of the C interface see this code as ZAF_E_IO.
    EXPECT_EQ(zafsdk::result_to_zaf_error(zafsdk::kHeldFileError), ZAF_E_IO);
}

TEST_F(HeldFileRoundTripTest, WrittenFilesAreTheOwnersOnlyAndLeaveNoTemporaryFile)
{
    const MessageEnvelope message = Message("body");
    zafsdk::WriteHeldFile(path, zafsdk::HeldFileHeader(message), message.message);
    struct stat info = {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // The mask drops the file type bits and leaves the permissions: read and write for the owner,
    // nothing for others.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // The whole folder is listed, so a temporary file left behind under whatever name would show
    // up.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"zaf-rf-0000000009.msg"});
}

TEST_F(HeldFileRoundTripTest, AFileThatCannotBeWrittenFailsWithTheIoCodeAndLeavesNothing)
{
    // The folder does not exist, so no file can be created in it.
    const std::string missing_folder_path = zafsdk::HeldFilePath(folder.File("missing"), 3);
    try {
        zafsdk::WriteHeldFile(missing_folder_path, "h\n", "b");
        ADD_FAILURE() << "written";
    } catch (const orx::ResultCodeException& failure) {
        EXPECT_EQ(failure.GetResult(), zafsdk::kHeldFileError);
        const std::string text = qd_sdk::ToUtf8String(failure.GetDescription());
        // The message names the file that was asked for.
        EXPECT_EQ(text.rfind("Reputation Filtering: error writing file: '" + missing_folder_path +
                                 "'",
                             0),
                  0u)
            << text;
    }
    // A failed write must not create the folder either.
    EXPECT_FALSE(std::filesystem::exists(folder.File("missing")));
}

}  // namespace
