/*
 * Checks that a proxy password is overwritten when it is destroyed, replaced or moved, and that
 * settings change as a whole or not at all. The counting allocator keeps the contents of freed
 * blocks, where a wiped password shows as a run of z units. A short password has no block, so its
 * tests read the bytes of the record instead. The last tests drive ProxySettings through Set and
 * Get, one of them from two threads.
 */
#include "zafsdk/source/proxy_settings.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <new>
#include <string>
#include <utility>

#include "orx/exception.h"
#include "orx_test/counting_allocator.h"
#include "orx_test/expectations.h"

namespace {

using zafsdk::PasswordText;
using zafsdk::ProxyRecord;

std::u16string UnitsOf(const std::string& bytes)
{
    std::u16string units(bytes.size() / 2, u'\0');
    // Copied rather than cast, so the byte buffer needs no particular alignment.
    std::memcpy(units.data(), bytes.data(), units.size() * 2);
    return units;
}

orx::string_t Text(const char16_t* text, orx_test::CountingAllocator& allocator)
{
    return orx::string_t(text, &allocator);
}

class ProxySettingsTest : public testing::Test {
protected:
    ProxySettingsTest() { allocator.KeepFreedContents(); }
    // Runs after the test body, when the records declared there are gone and their blocks have
    // been returned.
    ~ProxySettingsTest() override { orx_test::ExpectCleanAllocator(allocator); }

    // A password of `length` units in a block with room for the whole `text`: the units past
    // the length keep the rest of `text`.
    orx::string_t PasswordWithTail(const char16_t* text, orx::string_t::size_type length)
    {
        orx::string_t password = Text(text, allocator);
        // Shrinking keeps the block and writes a terminator at the new end; the units behind it
        // stay.
        password.resize(length);
        return password;
    }

    orx_test::CountingAllocator allocator;
};

TEST_F(ProxySettingsTest, DestructionWipesThePasswordUpToItsLengthOnly)
{
    {
        ProxyRecord settings;
        settings.host = Text(u"proxy.example.com", allocator);
        settings.login = Text(u"proxy-user-name", allocator);
        // The 21 units are cut to 16, which turns the plus sign into the terminator. The wipe must
        // write 16 z units and leave that terminator and "TAIL" as they are.
        settings.password = PasswordText(PasswordWithTail(u"s3cret-pass-word+TAIL", 16));
    }
    const auto freed = allocator.freed_contents();
    ASSERT_EQ(freed.size(), 3u);
    // Password first, then login, then host; only the password is overwritten.
    EXPECT_EQ(UnitsOf(freed[0].bytes),
              std::u16string(16, u'z') + std::u16string(1, u'\0') + u"TAIL" +
                  std::u16string(1, u'\0'));
    EXPECT_EQ(UnitsOf(freed[1].bytes), std::u16string(u"proxy-user-name") + u'\0');
    EXPECT_EQ(UnitsOf(freed[2].bytes), std::u16string(u"proxy.example.com") + u'\0');
}

TEST_F(ProxySettingsTest, ReplacedPasswordIsWipedBeforeItsBlockIsFreed)
{
    ProxyRecord settings;
    settings.password = PasswordText(Text(u"first-long-password", allocator));
    // The temporary is moved in, so exactly one block is freed: the first password's, with its 19
    // units overwritten.
    settings.password = PasswordText(Text(u"second-long-password", allocator));
    {
        const auto freed = allocator.freed_contents();
        ASSERT_EQ(freed.size(), 1u);
        EXPECT_EQ(UnitsOf(freed[0].bytes), std::u16string(19, u'z') + u'\0');
    }
    // Being const, this one is assigned by copy, the other path by which a password is replaced.
    // It must free the second password's block with 20 z units.
    const PasswordText third(Text(u"third-long-password", allocator));
    settings.password = third;
    const auto freed = allocator.freed_contents();
    ASSERT_EQ(freed.size(), 2u);
    EXPECT_EQ(UnitsOf(freed[1].bytes), std::u16string(20, u'z') + u'\0');
    EXPECT_EQ(std::u16string(settings.password.text().view()), u"third-long-password");
}

TEST_F(ProxySettingsTest, EmptyOrUnsetPasswordIsNotTouched)
{
    {
        ProxyRecord settings;
        settings.host = Text(u"proxy.example.com", allocator);
        // An empty password that still has a block: its old units stay.
        settings.password = PasswordText(PasswordWithTail(u"0123456789abcdef", 0));
    }
    {
        // An unset password has no block, so this record frees its host alone, making three blocks
        // in all.
        ProxyRecord unset;
        unset.host = Text(u"other.example.com", allocator);
    }
    const auto freed = allocator.freed_contents();
    ASSERT_EQ(freed.size(), 3u);
    // The password's length is 0, so nothing is wiped: unit 0 is the terminator from the resize
    // and the other 15 digits are still there.
    EXPECT_EQ(UnitsOf(freed[0].bytes), std::u16string(1, u'\0') + u"123456789abcdef" + u'\0');
    EXPECT_EQ(UnitsOf(freed[1].bytes), std::u16string(u"proxy.example.com") + u'\0');
    EXPECT_EQ(UnitsOf(freed[2].bytes), std::u16string(u"other.example.com") + u'\0');
}

// A short password lives in the record itself; the wipe reaches it there as well.
TEST_F(ProxySettingsTest, ShortPasswordInsideTheRecordIsWiped)
{
    // The record is built in a raw buffer that outlives it, so its bytes can be read after the
    // destructor has run.
    alignas(ProxyRecord) unsigned char storage[sizeof(ProxyRecord)];
    auto* settings = new (storage) ProxyRecord;
    settings->password = PasswordText(orx::string_t(u"pw1234"));
    // Found while the record lives, since its text cannot be asked for its address later. The
    // offset lies inside the buffer only because 6 units fit inline.
    const auto offset = reinterpret_cast<const unsigned char*>(settings->password.text().data()) -
                        storage;
    settings->~ProxyRecord();
    // Six password units and the terminator.
    std::u16string units(7, u'\0');
    std::memcpy(units.data(), storage + offset, 7 * sizeof(char16_t));
    EXPECT_EQ(units, std::u16string(6, u'z') + u'\0');
}

// Whether the bytes of the record itself hold the units of `text`.
bool RecordHolds(const ProxyRecord& record, const std::u16string& text)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(&record);
    const std::size_t length = text.size() * sizeof(char16_t);
    // Steps by single bytes, so a match is found at whatever offset the text lies, and the
    // condition keeps the comparison inside the record.
    for (std::size_t at = 0; at + length <= sizeof record; ++at)
        if (std::memcmp(bytes + at, text.data(), length) == 0)
            return true;
    return false;
}

// A record moved away, whole or through its password, keeps nothing of a short password that
// lived inside it (the first unit, which was always cleared, is not looked for).
TEST_F(ProxySettingsTest, AMovedShortPasswordLeavesNothingInTheRecordItLeft)
{
    ProxyRecord first;
    first.password = PasswordText(orx::string_t(u"s3cret!"));
    ProxyRecord second(std::move(first));
    EXPECT_EQ(std::u16string(second.password.text().view()), u"s3cret!");
    // The moved-from record is examined on purpose: its raw bytes are searched, not its value.
    EXPECT_FALSE(RecordHolds(first, u"3cret!"));

    ProxyRecord third;
    // The target starts with a password in a block, so this assignment replaces a block text by an
    // inline one.
    third.password = PasswordText(Text(u"a password held in a block", allocator));
    third = std::move(second);
    EXPECT_EQ(std::u16string(third.password.text().view()), u"s3cret!");
    EXPECT_FALSE(RecordHolds(second, u"3cret!"));
}

TEST(PasswordTextTest, SelfAssignmentKeepsThePassword)
{
    PasswordText password(orx::string_t(u"a-long-password-text"));
    PasswordText& same = password;
    // An assignment that wiped the old text before taking the new one would leave z units or
    // nothing here, by copy and by move alike.
    password = same;
    password = std::move(same);
    EXPECT_EQ(std::u16string(password.text().view()), u"a-long-password-text");
}

TEST(PasswordTextTest, FailedCopyLeavesTheStoredPasswordAsItWas)
{
    orx_test::CountingAllocator allocator;
    {
        PasswordText stored(orx::string_t(u"stored-password-text"));
        const PasswordText other(orx::string_t(u"other-password-text", &allocator));
        // Set only after both passwords exist, so the allocation that fails is the one for the
        // copy.
        allocator.FailAllAllocs();
        EXPECT_THROW(stored = other, std::bad_alloc);
        // Holds only if the copy is made before the old password is wiped.
        EXPECT_EQ(std::u16string(stored.text().view()), u"stored-password-text");
        allocator.FailAllocAt(0);
    }
    orx_test::ExpectCleanAllocator(allocator);
}

}  // namespace

namespace {

TEST(ProxySettingsSetTest, StoresTheWholeRecordAndWipesTheReplacedPassword)
{
    orx_test::CountingAllocator allocator;
    allocator.KeepFreedContents();
    {
        zafsdk::ProxySettings settings(&allocator);
        settings.Set("proxy.example.com", 70000, nullptr, "first-password-text", 2);
        const zafsdk::ProxyRecord record = settings.Get();
        EXPECT_EQ(std::u16string(record.host.view()), u"proxy.example.com");
        // The port is reduced to 16 bits, not refused: 70000 becomes 4464.
        EXPECT_EQ(record.port, 70000 - 65536);
        EXPECT_EQ(std::u16string(record.login.view()), u"");
        EXPECT_EQ(std::u16string(record.password.text().view()), u"first-password-text");
        EXPECT_EQ(record.auth_type, 2);
        EXPECT_EQ(record.proxy_type, zafsdk::ProxySettings::kHttpProxy);
        EXPECT_EQ(record.is_set, 1);

        // A null password replaces the stored one by an empty text, and the old 19 units must be
        // wiped on the way.
        settings.Set("h", 1, "login", nullptr, 0);
        bool wiped = false;
        for (const auto& block : allocator.freed_contents()) {
            const std::u16string units(reinterpret_cast<const char16_t*>(block.bytes.data()),
                                       block.bytes.size() / 2);
            EXPECT_EQ(units.find(u"first-password"), std::u16string::npos);
            // Blocks of hosts and logins are freed as well, so it is enough that one block begins
            // with 19 z units.
            wiped = wiped || units.rfind(std::u16string(19, u'z'), 0) == 0;
        }
        EXPECT_TRUE(wiped);
        EXPECT_EQ(std::u16string(settings.Get().password.text().view()), u"");
    }
    orx_test::ExpectCleanAllocator(allocator);
}

TEST(ProxySettingsSetTest, InvalidInputChangesNothing)
{
    zafsdk::ProxySettings settings;
    settings.Set("kept", 3128, "user", "pass", 1);
    // The values just outside the accepted 0 to 2 on both sides, and one far away.
    for (const int auth_type : {-1, 3, 100}) {
        try {
            settings.Set("other", 1, "other", "other", auth_type);
            // Reached only when Set did not throw; the loop then goes on with the next value.
            ADD_FAILURE() << auth_type;
        } catch (const orx::ResultCodeException& refusal) {
            EXPECT_EQ(refusal.GetResult(), orx::eInvalidArg);
        }
    }
    // A login that is not UTF-8.
    EXPECT_THROW(settings.Set("other", 1, "\xff", "other", 0), orx::CheckResultFailedException);
    // Four calls were refused. The last had a valid host and failed on its login, so storing the
    // host before converting the login would show "other" here.
    const zafsdk::ProxyRecord record = settings.Get();
    EXPECT_EQ(std::u16string(record.host.view()), u"kept");
    EXPECT_EQ(record.port, 3128);
    EXPECT_EQ(std::u16string(record.password.text().view()), u"pass");
    EXPECT_EQ(record.auth_type, 1);
}

}  // namespace

namespace {

// Network threads copy the record while the host program replaces it: every copy is one whole
// record, never the host of one and the password of another.
TEST(ProxySettingsSetTest, CopiesDuringReplacementAreWholeRecords)
{
    zafsdk::ProxySettings settings;
    // Set before the writer starts, so the reader never meets an unset record, which the else
    // branch below would report.
    settings.Set("first.example.com", 1, "first-login", "first-long-password", 1);
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 0; i < 2000; ++i) {
            if (i % 2)
                settings.Set("first.example.com", 1, "first-login", "first-long-password", 1);
            else
                settings.Set("second.example.com", 2, "second-login", "second-long-password", 2);
        }
        done = true;
    });
    int copies = 0;
    // Reads at least once even if the writer has finished before the loop begins.
    while (!done || copies == 0) {
        const zafsdk::ProxyRecord record = settings.Get();
        const std::u16string host(record.host.view());
        const std::u16string password(record.password.text().view());
        // The host decides which record this must be, and the other fields are checked against it.
        // A host that is neither of the two fails in the else branch.
        if (host == u"first.example.com") {
            EXPECT_EQ(password, u"first-long-password");
            EXPECT_EQ(record.port, 1);
        } else {
            EXPECT_EQ(host, u"second.example.com");
            EXPECT_EQ(password, u"second-long-password");
            EXPECT_EQ(record.auth_type, 2);
        }
        ++copies;
    }
    // The writer uses settings and done by reference, so it must end before they go out of scope.
    writer.join();
}

}  // namespace
