/*
 * Checks the envelope that MemoryMessageSource::Prepare makes from a message held in memory: the
 * bytes, their MD5 digest and the SMTP data set on the source. SetEnvelope fills a source with
 * sample data and ExpectEqual compares two envelopes field by field. The last test changes and
 * destroys the source after two Prepare calls, to show that the envelopes no longer depend on it.
 */
#include "zafsdk/source/memory_message_source.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using zafsdk::MemoryMessageSource;
using zafsdk::MessageEnvelope;

std::vector<std::uint8_t> AddressBytes(const zafsdk::IpAddress& address)
{
    // Two pointers select the range constructor, so this copies all 16 bytes whatever the address
    // family is.
    return {address.address, address.address + 16};
}

// Uses EXPECT, not ASSERT, so one run reports all differing fields rather than just the first.
void ExpectEqual(const MessageEnvelope& a, const MessageEnvelope& b)
{
    EXPECT_EQ(a.message, b.message);
    EXPECT_EQ(a.md5, b.md5);
    EXPECT_EQ(AddressBytes(a.smtp.client_address), AddressBytes(b.smtp.client_address));
    EXPECT_EQ(a.smtp.client_address.family, b.smtp.client_address.family);
    EXPECT_EQ(a.smtp.client_name, b.smtp.client_name);
    EXPECT_EQ(a.smtp.helo_name, b.smtp.helo_name);
    EXPECT_EQ(a.smtp.mail_from, b.smtp.mail_from);
    EXPECT_EQ(a.smtp.recipients, b.smtp.recipients);
}

void SetEnvelope(zafsdk::MessageSource& source)
{
    const std::uint8_t ip6[16] = {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    std::memcpy(source.smtp.client_address.address, ip6, 16);
    source.smtp.client_address.family = 6;
    source.smtp.client_name = "mail.example.org";
    source.smtp.helo_name = "helo.example.org";
    source.smtp.mail_from = "sender@example.org";
    // Out of order and with a duplicate: a source that sorted the recipients or dropped repeats
    // would fail the comparison.
    source.smtp.recipients = {"b@example.com", "a@example.com", "b@example.com"};
}

TEST(MemoryMessageSourceTest, NewSourceIsUnusedWithAnEmptyEnvelope)
{
    const MemoryMessageSource source("Subject: hi\r\n\r\nbody");
    EXPECT_EQ(source.use_state.load(), 1);
    const MessageEnvelope envelope = source.Prepare(nullptr);
    EXPECT_EQ(envelope.message, "Subject: hi\r\n\r\nbody");
    EXPECT_EQ(envelope.smtp.client_address.family, 0u);
    EXPECT_EQ(AddressBytes(envelope.smtp.client_address), std::vector<std::uint8_t>(16, 0));
    EXPECT_TRUE(envelope.smtp.client_name.empty());
    EXPECT_TRUE(envelope.smtp.helo_name.empty());
    EXPECT_TRUE(envelope.smtp.mail_from.empty());
    EXPECT_TRUE(envelope.smtp.recipients.empty());
}

TEST(MemoryMessageSourceTest, DigestIsTheMd5OfTheMessageBytes)
{
    EXPECT_EQ(MemoryMessageSource("").Prepare(nullptr).md5, "d41d8cd98f00b204e9800998ecf8427e");
    // The digest is expected as 32 lower-case hex digits; the same value in upper case would fail.
    EXPECT_EQ(MemoryMessageSource("abc").Prepare(nullptr).md5,
              "900150983cd24fb0d6963f7d28e17f72");
}

TEST(MemoryMessageSourceTest, ZeroBytesAreKeptWithTheExactLength)
{
    // The length must be given: built from the pointer alone, the string would end at the first
    // zero byte and hold just "a".
    const std::string bytes("a\0b\0c", 5);
    const MessageEnvelope envelope = MemoryMessageSource(bytes).Prepare(nullptr);
    EXPECT_EQ(envelope.message.size(), 5u);
    EXPECT_EQ(envelope.message, bytes);
    EXPECT_EQ(envelope.md5, "ed4b9e8bfe6c7571a700dc6a0b0d01cb");
}

TEST(MemoryMessageSourceTest, EnvelopeCopiesTheSmtpDataAsSet)
{
    MemoryMessageSource source("x");
    SetEnvelope(source);
    const MessageEnvelope envelope = source.Prepare(nullptr);
    EXPECT_EQ(AddressBytes(envelope.smtp.client_address), AddressBytes(source.smtp.client_address));
    EXPECT_EQ(envelope.smtp.client_address.family, 6u);
    EXPECT_EQ(envelope.smtp.client_name, "mail.example.org");
    EXPECT_EQ(envelope.smtp.helo_name, "helo.example.org");
    EXPECT_EQ(envelope.smtp.mail_from, "sender@example.org");
    EXPECT_EQ(envelope.smtp.recipients,
              (std::vector<std::string>{"b@example.com", "a@example.com", "b@example.com"}));
}

// Each scan gets its own copy: changing or destroying the source afterwards changes neither.
TEST(MemoryMessageSourceTest, EnvelopesAreEqualAndIndependentOfTheSource)
{
    auto source = std::make_unique<MemoryMessageSource>("Subject: x\r\n\r\nbody text");
    SetEnvelope(*source);
    const MessageEnvelope first = source->Prepare(nullptr);
    const MessageEnvelope second = source->Prepare(nullptr);
    ExpectEqual(first, second);
    // Equal contents could still share one buffer; different addresses show that the message was
    // copied for each call.
    EXPECT_NE(first.message.data(), second.message.data());

    // Taken while the source is intact, as the reference for the comparisons after its end.
    const MessageEnvelope kept = first;
    // From here on each SMTP field is changed, for example the first address byte from 0x20 to
    // 0xFF and the family from 6 to 4.
    source->smtp.client_address.address[0] = 0xFF;
    source->smtp.client_address.family = 4;
    source->smtp.client_name = "changed";
    source->smtp.helo_name = "changed";
    source->smtp.mail_from = "changed";
    source->smtp.recipients.push_back("added@example.com");
    source.reset();
    ExpectEqual(first, kept);
    ExpectEqual(second, kept);
}

}  // namespace
