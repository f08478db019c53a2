// The message calls: creation from memory and from files, the envelope setters and their
// refusals, destruction, and the references that scans take.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "oem/helpers/qd_sdk/to_string.h"
#include "orx/exception.h"
#include "orx_test/capturing_tracer.h"
#include "orx_test/gate.h"
#include "orx_test/temp_folder.h"
#include "zafsdk/source/api/call_frame.h"
#include "zafsdk/source/api/message_calls.h"
#include "zafsdk/source/ip_address.h"
#include "zafsdk/source/message_table.h"
#include "zafsdk/zafsdk.h"

namespace {

namespace fs = std::filesystem;
using zafsdk::EnvelopeText;
using zafsdk::MessageEnvelope;
using zafsdk::MessageLease;

// Exercises the message calls at two levels: the C functions, which answer with an error code, and
// the C++ functions beneath them, whose exception also carries the text of the refusal. What a
// call stored is read back by taking a MessageLease on the handle and calling Prepare, the same
// reference a scan takes. A held lease makes the message refuse changes, so each test has to let
// go of its lease before it expects a setter to succeed. The last tests order two threads with
// gates to fix when a message dies and who destroys it.
struct Thrown {
    orx::result_t code = 0;
    std::string text;
};

// The code and text of the ResultCodeException that `action` throws.
Thrown ThrownBy(const std::function<void()>& action)
{
    // The specific handler has to come first. An exception of another type is recorded as a
    // failure here and does not escape into the test.
    try {
        action();
    } catch (const orx::ResultCodeException& exception) {
        return {exception.GetResult(), qd_sdk::ToUtf8String(exception.GetMessage())};
    } catch (...) {
        ADD_FAILURE() << "not a result-code exception";
    }
    // Reached when nothing was thrown or the wrong type was: code 0 and an empty text match none
    // of the expected refusals, so the caller's comparison fails as well.
    return {};
}

// The lease lives only inside this function and the envelope is returned by value, so the message
// accepts changes again as soon as the caller has its snapshot. An unknown handle throws
// XInvalidHandle from the lease.
MessageEnvelope Prepared(_zaf_message_t message, orx::ITracer* tracer = nullptr)
{
    const MessageLease lease(message);
    return lease.source().Prepare(tracer);
}

// The stream is a temporary, so the file is flushed and closed before the function returns. An
// existing file is truncated, and binary mode keeps each \r\n as written.
void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// The exception code of a setter on a held message. The C calls report the same refusal as
// ZAF_E_ALREADY_STARTED.
constexpr orx::result_t kScheduled = static_cast<orx::result_t>(0xA0100001u);

TEST(PrepareMessageTest, NullOutPointerOrDataIsABadParameter)
{
    // Starts at 0 so that the last check can tell that a refused call left the handle alone.
    _zaf_message_t message = 0;
    EXPECT_EQ(ZAF_PrepareMessage(nullptr, "x", 1), ZAF_E_BAD_PARAMETER);
    // Null data is refused even with size 0, where there would be nothing to read.
    EXPECT_EQ(ZAF_PrepareMessage(&message, nullptr, 0), ZAF_E_BAD_PARAMETER);
    EXPECT_EQ(message, 0u);
}

TEST(PrepareMessageTest, SizeZeroIsAnEmptyMessageWithTheDigestOfNothing)
{
    _zaf_message_t message = 0;
    // The size decides, not the text: with size 0 none of the seven characters is taken.
    ASSERT_EQ(ZAF_PrepareMessage(&message, "ignored", 0), ZAF_S_OK);
    EXPECT_NE(message, 0u);
    const MessageEnvelope envelope = Prepared(message);
    EXPECT_EQ(envelope.message, "");
    // The MD5 of zero bytes, which shows that the digest covers the stored bytes and not the text
    // passed in.
    EXPECT_EQ(envelope.md5, "d41d8cd98f00b204e9800998ecf8427e");
    // Family 0 means that no client address has been set.
    EXPECT_EQ(envelope.smtp.client_address.family, 0u);
    EXPECT_EQ(ZAF_DestroyMessage(message), ZAF_S_OK);
}

TEST(PrepareMessageTest, BytesAreCopiedWithZeroBytesAndNewHandlesDiffer)
{
    // Zero bytes in the middle and at the end: a copy that stopped at the first zero would keep 1
    // byte instead of 4.
    const char bytes[] = {'a', 0, 'b', 0};
    _zaf_message_t first = 0;
    _zaf_message_t second = 0;
    ASSERT_EQ(ZAF_PrepareMessage(&first, bytes, sizeof bytes), ZAF_S_OK);
    // The first message is still alive here, so the two handles must differ.
    ASSERT_EQ(ZAF_PrepareMessage(&second, "abc", 3), ZAF_S_OK);
    EXPECT_NE(first, second);
    EXPECT_EQ(Prepared(first).message, std::string(bytes, sizeof bytes));
    // The MD5 of the three bytes "abc", in lower-case hex.
    EXPECT_EQ(Prepared(second).md5, "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(ZAF_DestroyMessage(first), ZAF_S_OK);
    EXPECT_EQ(ZAF_DestroyMessage(second), ZAF_S_OK);
}

// A folder with a message file, a transcript, a directory and links of each kind.
class FileMessageTest : public testing::Test {
protected:
    // Nothing ever creates "gone", so that link exists while its target does not. The path checks
    // treat this differently from a name that is missing altogether.
    void SetUp() override
    {
        WriteFile(Path("message.eml"), "Subject: file\r\n\r\nbody\r\n");
        WriteFile(Path("session.txt"), "MAIL FROM:<transcript@example.org>\r\n");
        fs::create_directory(Path("folder"));
        fs::create_symlink(Path("message.eml"), Path("link-to-message"));
        fs::create_symlink(Path("folder"), Path("link-to-folder"));
        fs::create_symlink(Path("gone"), Path("dangling-link"));
    }

    std::string Path(const std::string& name) const { return folder.File(name); }

    orx_test::TempFolder folder;
};

// One pair of paths with the expected answer. Each row needs a message name, because PathChecks
// hands it to Path, which takes a std::string; only the transcript may be null.
struct PrepareFileCase {
    const char* name;
    const char* message;     // a name in the folder, or null
    const char* transcript;  // a name in the folder, or null
    _zaf_error_t error;
    // The refusal's text when the error is ZAF_E_BAD_PARAMETER.
    const char* refusal;
};

// A missing name gives ZAF_E_FILE_NOT_FOUND, while a name that exists but leads to no file, a
// dangling link included, gives ZAF_E_BAD_PARAMETER. The last row has a fault in both paths, and
// the transcript's error wins.
const PrepareFileCase kPrepareFileCases[] = {
    {"RegularFile", "message.eml", nullptr, ZAF_S_OK, nullptr},
    {"WithTranscript", "message.eml", "session.txt", ZAF_S_OK, nullptr},
    {"LinkToARegularFile", "link-to-message", "link-to-message", ZAF_S_OK, nullptr},
    {"MissingMessage", "missing.eml", nullptr, ZAF_E_FILE_NOT_FOUND, nullptr},
    {"MissingTranscriptOfAnExistingMessage", "message.eml", "missing.txt", ZAF_E_FILE_NOT_FOUND,
     nullptr},
    {"EmptyTranscriptPath", "message.eml", "", ZAF_E_FILE_NOT_FOUND, nullptr},
    {"MessageIsADirectory", "folder", nullptr, ZAF_E_BAD_PARAMETER,
     "messagePath must point to file"},
    {"MessageIsALinkToADirectory", "link-to-folder", nullptr, ZAF_E_BAD_PARAMETER,
     "messagePath must point to file"},
    {"MessageIsADanglingLink", "dangling-link", nullptr, ZAF_E_BAD_PARAMETER,
     "messagePath must point to file"},
    {"TranscriptIsADirectory", "message.eml", "folder", ZAF_E_BAD_PARAMETER,
     "smtpDataPath must point to file"},
    {"TranscriptIsCheckedFirst", "folder", "missing.txt", ZAF_E_FILE_NOT_FOUND, nullptr},
};

TEST_F(FileMessageTest, PathChecks)
{
    for (const PrepareFileCase& c : kPrepareFileCases) {
        SCOPED_TRACE(c.name);
        const std::string message_path = Path(c.message);
        // An empty name stays an empty path and does not go through Path, so that row really
        // passes the empty string.
        const std::string transcript_path =
            c.transcript && *c.transcript ? Path(c.transcript) : std::string();
        // Null and empty differ: null means that there is no transcript and succeeds, an empty
        // path is a file that is not found.
        const char* transcript = c.transcript ? transcript_path.c_str() : nullptr;
        _zaf_message_t message = 0;
        ASSERT_EQ(ZAF_PrepareFile(&message, message_path.c_str(), transcript), c.error);
        if (c.error == ZAF_S_OK) {
            EXPECT_NE(message, 0u);
            EXPECT_EQ(ZAF_DestroyMessage(message), ZAF_S_OK);
            continue;
        }
        // A refused preparation must not hand out a handle.
        EXPECT_EQ(message, 0u);
        if (c.refusal) {
            // The C result is the same for both paths, so the call is repeated one level down,
            // where the text names messagePath or smtpDataPath.
            const Thrown thrown = ThrownBy(
                [&] { zafsdk::PrepareFileMessage(&message, message_path.c_str(), transcript); });
            EXPECT_EQ(thrown.code, orx::eInvalidArg);
            EXPECT_EQ(thrown.text, c.refusal);
        }
    }
}

TEST_F(FileMessageTest, EmptyOrNullMessagePathAndNullOutPointer)
{
    _zaf_message_t message = 0;
    EXPECT_EQ(ZAF_PrepareFile(nullptr, Path("message.eml").c_str(), nullptr),
              ZAF_E_BAD_PARAMETER);
    EXPECT_EQ(ZAF_PrepareFile(&message, nullptr, nullptr), ZAF_E_BAD_PARAMETER);
    EXPECT_EQ(ZAF_PrepareFile(&message, "", nullptr), ZAF_E_BAD_PARAMETER);
    const Thrown thrown = ThrownBy([&] { zafsdk::PrepareFileMessage(&message, "", nullptr); });
    // The text sets an empty path apart from one that points to a directory, though both share the
    // C error.
    EXPECT_EQ(thrown.text, "messagePath must not be empty");
}

TEST_F(FileMessageTest, PathThatIsNotUtf8IsABadParameter)
{
    // The byte 0xFF occurs in no valid UTF-8 text. The escape ends at the dot, which is not a hex
    // digit.
    const std::string bad = Path("bad\xFF.eml");
    // The file has to exist: otherwise a missing file could be the cause of the error, and the
    // encoding would not be tested.
    WriteFile(bad, "x");
    _zaf_message_t message = 0;
    EXPECT_EQ(ZAF_PrepareFile(&message, bad.c_str(), nullptr), ZAF_E_BAD_PARAMETER);
    EXPECT_EQ(ZAF_PrepareFile(&message, Path("message.eml").c_str(), bad.c_str()),
              ZAF_E_BAD_PARAMETER);
}

TEST_F(FileMessageTest, EachPreparationReadsTheFileAndLaysTheTranscriptOver)
{
    _zaf_message_t message = 0;
    ASSERT_EQ(ZAF_PrepareFile(&message, Path("message.eml").c_str(), Path("session.txt").c_str()),
              ZAF_S_OK);
    // Set after the transcript was named, yet the transcript's sender wins below, because the
    // transcript is laid over the setters' values at each preparation.
    EXPECT_EQ(ZAF_MessageSetMailFrom(message, "<setter@example.org>"), ZAF_S_OK);
    EXPECT_EQ(ZAF_MessageSetHeloName(message, "setter.helo"), ZAF_S_OK);
    MessageEnvelope envelope = Prepared(message);
    EXPECT_EQ(envelope.message, "Subject: file\r\n\r\nbody\r\n");
    EXPECT_EQ(envelope.smtp.mail_from, "<transcript@example.org>");
    // The transcript has no HELO line, so the setter's name shows through.
    EXPECT_EQ(envelope.smtp.helo_name, "setter.helo");

    // The file and the transcript are read again at the next scan.
    WriteFile(Path("message.eml"), "changed");
    // Without a MAIL FROM line and with an address whose first part, 999, is above 255: the first
    // tests that the overlay is undone, the second that a bad address is traced and does not fail
    // the preparation.
    WriteFile(Path("session.txt"), "250 ok [999.1.1.1]\r\n");
    orx_test::CapturingTracer tracer;
    envelope = Prepared(message, &tracer);
    EXPECT_EQ(envelope.message, "changed");
    EXPECT_EQ(envelope.md5, "8977dfac2f8e04cb96e66882235f5aba");
    // The setter's sender is back, so the earlier overlay changed only that envelope and not the
    // stored message.
    EXPECT_EQ(envelope.smtp.mail_from, "<setter@example.org>");
    EXPECT_EQ(tracer.joined(),
              "Invalid IP address in SMTP server HELO/EHLO response: '999.1.1.1'\n");

    // A file that went away fails the scan, not the message.
    fs::remove(Path("message.eml"));
    // The path was checked when the message was created, but the file is opened only here, so its
    // absence shows up as an exception of the preparation.
    EXPECT_ANY_THROW(Prepared(message));
    EXPECT_EQ(ZAF_DestroyMessage(message), ZAF_S_OK);
}

// A message from memory for the setter tests.
class SetterTest : public testing::Test {
protected:
    // A fatal failure in SetUp makes gtest skip the test body, so no test runs with handle 0.
    void SetUp() override { ASSERT_EQ(ZAF_PrepareMessage(&message, "m", 1), ZAF_S_OK); }
    void TearDown() override
    {
        // A test that has destroyed the message itself sets the handle to 0; a second destroy
        // would answer ZAF_E_BAD_PARAMETER and fail here.
        if (message) {
            EXPECT_EQ(ZAF_DestroyMessage(message), ZAF_S_OK);
        }
    }

    _zaf_message_t message = 0;
};

// Ties the selector of the C++ function to the C call that uses it and to the text both refuse
// with, so one loop can test the two levels together.
struct TextSetter {
    EnvelopeText which;
    _zaf_error_t (*call)(_zaf_message_t, const char*);
    const char* refusal;
};

const TextSetter kTextSetters[] = {
    {EnvelopeText::kHeloName, &ZAF_MessageSetHeloName, "heloName is NULL or empty"},
    {EnvelopeText::kClientName, &ZAF_MessageSetClientName, "clientName is NULL or empty"},
    {EnvelopeText::kMailFrom, &ZAF_MessageSetMailFrom, "mailFrom is NULL or empty"},
    {EnvelopeText::kRecipient, &ZAF_MessageAddRecipient, "recipient is NULL or empty"},
};

TEST_F(SetterTest, NullOrEmptyTextsAreRefusedWithTheirTexts)
{
    for (const TextSetter& setter : kTextSetters) {
        SCOPED_TRACE(setter.refusal);
        EXPECT_EQ(setter.call(message, nullptr), ZAF_E_BAD_PARAMETER);
        EXPECT_EQ(setter.call(message, ""), ZAF_E_BAD_PARAMETER);
        // The cast gives both list elements the type const char*; a bare nullptr beside a literal
        // would leave the loop's list without a common type.
        for (const char* text : {static_cast<const char*>(nullptr), ""}) {
            const Thrown thrown = ThrownBy([&] { zafsdk::SetEnvelopeText(message, setter.which, text); });
            EXPECT_EQ(thrown.code, orx::eInvalidArg);
            EXPECT_EQ(thrown.text, setter.refusal);
        }
    }
    // Both address families share one refusal text, which does not say which call was made.
    for (std::uint32_t family : {4u, 6u}) {
        const Thrown thrown = ThrownBy([&] { zafsdk::SetEnvelopeAddress(message, family, nullptr); });
        EXPECT_EQ(thrown.text, "addr is NULL");
    }
    EXPECT_EQ(ZAF_MessageSetIp4Address(message, nullptr), ZAF_E_BAD_PARAMETER);
    EXPECT_EQ(ZAF_MessageSetIp6Address(message, nullptr), ZAF_E_BAD_PARAMETER);
    // Read back after all the refusals, to show that none of them stored a value.
    const MessageEnvelope envelope = Prepared(message);
    EXPECT_EQ(envelope.smtp.helo_name, "");
    EXPECT_TRUE(envelope.smtp.recipients.empty());
    EXPECT_EQ(envelope.smtp.client_address.family, 0u);
}

TEST_F(SetterTest, TextsReplaceAndRecipientsAccumulateWithDuplicates)
{
    EXPECT_EQ(ZAF_MessageSetHeloName(message, "first.helo"), ZAF_S_OK);
    // A second call replaces the name, whereas the second recipient below is appended.
    EXPECT_EQ(ZAF_MessageSetHeloName(message, "second.helo"), ZAF_S_OK);
    EXPECT_EQ(ZAF_MessageSetClientName(message, "client.example"), ZAF_S_OK);
    EXPECT_EQ(ZAF_MessageSetMailFrom(message, "<from@example.org>"), ZAF_S_OK);
    // Recipients are not checked for the form of an address: any text that is not empty is taken.
    EXPECT_EQ(ZAF_MessageAddRecipient(message, "not even an address"), ZAF_S_OK);
    EXPECT_EQ(ZAF_MessageAddRecipient(message, "not even an address"), ZAF_S_OK);
    const MessageEnvelope envelope = Prepared(message);
    EXPECT_EQ(envelope.smtp.helo_name, "second.helo");
    EXPECT_EQ(envelope.smtp.client_name, "client.example");
    EXPECT_EQ(envelope.smtp.mail_from, "<from@example.org>");
    // The outer parentheses keep the preprocessor from splitting the braced list at its comma.
    EXPECT_EQ(envelope.smtp.recipients,
              (std::vector<std::string>{"not even an address", "not even an address"}));
}

TEST_F(SetterTest, AddressesAreStoredAsLittleEndianNumbers)
{
    // The address 2001:db8::42 in network order, with different first and last bytes so that a
    // reversal can be seen.
    const unsigned char ip6[16] = {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x42};
    ASSERT_EQ(ZAF_MessageSetIp6Address(message, ip6), ZAF_S_OK);
    zafsdk::IpAddress address = Prepared(message).smtp.client_address;
    EXPECT_EQ(address.family, 6u);
    // Input byte 15 (0x42) lands at index 0 and input byte 0 (0x20) at index 15.
    EXPECT_EQ(address.address[0], 0x42);
    EXPECT_EQ(address.address[15], 0x20);

    const unsigned char ip4[4] = {10, 0, 0, 1};
    // Set on the same message right after the IPv6 address, so that the leftovers of the longer
    // address can be observed.
    ASSERT_EQ(ZAF_MessageSetIp4Address(message, ip4), ZAF_S_OK);
    address = Prepared(message).smtp.client_address;
    EXPECT_EQ(address.family, 4u);
    EXPECT_EQ(std::vector<std::uint8_t>(address.address, address.address + 4),
              (std::vector<std::uint8_t>{1, 0, 0, 10}));
    // The upper twelve bytes keep what the IPv6 address left there.
    EXPECT_EQ(address.address[15], 0x20);
    // Only the bytes that belong to the family are turned back: four for family 4, so the leftover
    // upper bytes do not appear.
    EXPECT_EQ(zafsdk::NetworkOrderBytes(address), (std::vector<std::uint8_t>{10, 0, 0, 1}));
}

TEST_F(SetterTest, HeldMessageRefusesEveryChangeUntilTheScanLetsGo)
{
    const unsigned char ip4[4] = {192, 0, 2, 1};
    // The fourteen bytes not listed are zero.
    const unsigned char ip6[16] = {0xfe, 0x80};
    // The lambdas capture by reference and run only when called, so the same set can be tried
    // while the lease is held.
    const std::function<_zaf_error_t()> changes[] = {
        [&] { return ZAF_MessageSetHeloName(message, "h"); },
        [&] { return ZAF_MessageSetClientName(message, "c"); },
        [&] { return ZAF_MessageSetMailFrom(message, "m"); },
        [&] { return ZAF_MessageAddRecipient(message, "r"); },
        [&] { return ZAF_MessageSetIp4Address(message, ip4); },
        [&] { return ZAF_MessageSetIp6Address(message, ip6); },
    };
    {
        // Stands for a running scan: the message stays closed to changes until the end of this
        // block.
        const MessageLease scan(message);
        for (const auto& change : changes)
            EXPECT_EQ(change(), ZAF_E_ALREADY_STARTED);
        const Thrown thrown =
            ThrownBy([&] { zafsdk::SetEnvelopeText(message, EnvelopeText::kMailFrom, "m"); });
        EXPECT_EQ(thrown.code, kScheduled);
        EXPECT_EQ(thrown.text, "This message is already scheduled to scanning");
        // Refusals of the argument come before the look at the message.
        EXPECT_EQ(ZAF_MessageSetMailFrom(message, ""), ZAF_E_BAD_PARAMETER);
    }
    // The same call that was refused succeeds as soon as the lease has gone.
    EXPECT_EQ(ZAF_MessageSetMailFrom(message, "<after@example.org>"), ZAF_S_OK);
    EXPECT_EQ(Prepared(message).smtp.mail_from, "<after@example.org>");
}

TEST_F(SetterTest, DestroyWhileAScanHoldsTheMessageLeavesItToTheScan)
{
    EXPECT_EQ(ZAF_MessageSetMailFrom(message, "<kept@example.org>"), ZAF_S_OK);
    {
        const MessageLease scan(message);
        // Destroying succeeds at once, but it only takes the handle away; the lease still owns a
        // reference to the message.
        EXPECT_EQ(ZAF_DestroyMessage(message), ZAF_S_OK);
        EXPECT_EQ(ZAF_DestroyMessage(message), ZAF_E_BAD_PARAMETER);
        EXPECT_EQ(ZAF_MessageSetMailFrom(message, "x"), ZAF_E_BAD_PARAMETER);
        // Braces are needed: MessageLease(message) as a statement would declare a new variable
        // named message.
        EXPECT_THROW(MessageLease{message}, zafsdk::XInvalidHandle);
        // The scan goes on with the message, which it destroys when it lets go.
        EXPECT_EQ(scan.source().Prepare(nullptr).smtp.mail_from, "<kept@example.org>");
    }
    // Tells TearDown that the handle is already gone.
    message = 0;
}

TEST_F(SetterTest, AMovedLeaseHoldsTheMessageAndTheEmptiedOneNothing)
{
    // Held in an optional so that the emptied lease can be destroyed before the test ends.
    std::optional<MessageLease> first(std::in_place, message);
    const MessageLease second(std::move(*first));
    // Runs the destructor of the emptied lease. If it still let go of the message, the setter
    // below would no longer be refused.
    first.reset();
    EXPECT_EQ(ZAF_MessageSetHeloName(message, "h"), ZAF_E_ALREADY_STARTED);
    EXPECT_EQ(second.source().Prepare(nullptr).message, "m");
}

TEST_F(SetterTest, ChangesWhileAnotherThreadScansAreWholeOrRefused)
{
    const std::string addresses[] = {"<a@example.org>", "<b@example.org>"};
    // One of the two addresses has to be there before the first scan, since the thread accepts no
    // other value, not even an empty one.
    ASSERT_EQ(ZAF_MessageSetMailFrom(message, addresses[0].c_str()), ZAF_S_OK);
    std::atomic<bool> done{false};
    orx_test::Gate scanning;
    std::thread scans([&] {
        for (bool first = true; !done; first = false) {
            const std::string seen = Prepared(message).smtp.mail_from;
            EXPECT_TRUE(seen == addresses[0] || seen == addresses[1]) << seen;
            // Opened after one complete scan, so the changes below begin only when the thread is
            // known to be running.
            if (first)
                scanning.Open();
        }
    });
    ASSERT_TRUE(scanning.Wait());
    for (int i = 0; i < 400; ++i) {
        const _zaf_error_t result = ZAF_MessageSetMailFrom(message, addresses[i % 2].c_str());
        // Either outcome is right, depending on whether a lease is held at that moment. A torn or
        // foreign address would be caught in the scanning thread.
        EXPECT_TRUE(result == ZAF_S_OK || result == ZAF_E_ALREADY_STARTED) << result;
    }
    done = true;
    scans.join();
    // After the join no lease is left, so a refusal would now mean a reference that was never
    // released.
    EXPECT_EQ(ZAF_MessageSetMailFrom(message, addresses[1].c_str()), ZAF_S_OK);
    EXPECT_EQ(Prepared(message).smtp.mail_from, addresses[1]);
}

// A message that tells when it goes.
class WatchedMessage final : public zafsdk::MessageSource {
public:
    // The destructor writes through the reference, so the flag must outlive the message.
    explicit WatchedMessage(std::atomic<bool>& destroyed) : destroyed_(destroyed) {}
    ~WatchedMessage() override { destroyed_ = true; }
    MessageEnvelope Prepare(orx::ITracer*) const override { return {"watched", "", smtp}; }

private:
    std::atomic<bool>& destroyed_;
};

// The scan that lets go last destroys the message on its own thread, without the table.
TEST(MessageLeaseThreadsTest, TheLastLeaseDestroysTheMessageAfterItsHandleWent)
{
    std::atomic<bool> destroyed{false};
    const std::uint32_t handle =
        zafsdk::RegisterMessage(std::make_unique<WatchedMessage>(destroyed));
    // The two gates fix the order: lease taken, handle destroyed, lease let go.
    orx_test::Gate leased;
    orx_test::Gate handle_gone;
    bool alive_while_leased = false;
    bool gone_with_the_lease = false;
    std::thread scan([&] {
        {
            const MessageLease lease(handle);
            leased.Open();
            ASSERT_TRUE(handle_gone.Wait());
            // Stored and checked after the join. Reading the envelope shows that the message
            // itself still works, not merely that its destructor has not run.
            alive_while_leased = !destroyed && lease.source().Prepare(nullptr).message == "watched";
        }
        // Read on the same thread directly after the lease's block, so the destruction must have
        // happened inside the lease's destructor.
        gone_with_the_lease = destroyed;
    });
    ASSERT_TRUE(leased.Wait());
    EXPECT_EQ(ZAF_DestroyMessage(handle), ZAF_S_OK);
    // The handle is gone from the table, but the other thread's lease keeps the message alive.
    EXPECT_FALSE(destroyed);
    EXPECT_THROW(MessageLease{handle}, zafsdk::XInvalidHandle);
    handle_gone.Open();
    scan.join();
    EXPECT_TRUE(alive_while_leased);
    EXPECT_TRUE(gone_with_the_lease);
}

TEST(MessageHandleTest, UnknownHandlesAreBadParameters)
{
    const unsigned char ip[16] = {};
    // Zero is the value of a handle that was never filled in; the other is a number that no
    // message here was given.
    for (const _zaf_message_t unknown : {0u, 0xFFFFFFF0u}) {
        EXPECT_EQ(ZAF_DestroyMessage(unknown), ZAF_E_BAD_PARAMETER);
        EXPECT_EQ(ZAF_MessageSetHeloName(unknown, "h"), ZAF_E_BAD_PARAMETER);
        EXPECT_EQ(ZAF_MessageSetClientName(unknown, "c"), ZAF_E_BAD_PARAMETER);
        EXPECT_EQ(ZAF_MessageSetMailFrom(unknown, "m"), ZAF_E_BAD_PARAMETER);
        EXPECT_EQ(ZAF_MessageAddRecipient(unknown, "r"), ZAF_E_BAD_PARAMETER);
        EXPECT_EQ(ZAF_MessageSetIp4Address(unknown, ip), ZAF_E_BAD_PARAMETER);
        EXPECT_EQ(ZAF_MessageSetIp6Address(unknown, ip), ZAF_E_BAD_PARAMETER);
        EXPECT_THROW(MessageLease{unknown}, zafsdk::XInvalidHandle);
    }
}

}  // namespace
