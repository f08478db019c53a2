/*
 * Checks the reader and the writer of IPv6 host texts against each other. A table sends each host
 * through both and compares the canonical text, with one marker for hosts the reader refuses. Two
 * randomised tests follow: one writes random addresses and reads them back, the other feeds random
 * characters to the reader to catch reads outside the range. Both draw from a generator with a
 * fixed start, and each makes its own, so neither depends on which tests ran before.
 */
#include "netloom/source/url_normalizer/ipv6_literal.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

// The host text with its zero byte, as the URL text parser hands it over.
std::string Canonical(const std::string& host)
{
    const std::string text = host + '\0';
    UrlNorm::Ipv6Address address;
    if (UrlNorm::ParseIpv6Literal(text.data(), text.data() + text.size(), address, nullptr,
                                  nullptr) != orx::sOk)
        return "(kept as text)";
    char buffer[UrlNorm::kIpv6TextBufferSize];
    const std::uint32_t length = UrlNorm::FormatIpv6(address, buffer);
    // The returned length leaves out the zero byte that ends the text.
    EXPECT_EQ(std::strlen(buffer), length);
    return buffer;
}

TEST(Ipv6Literal, CanonicalTexts)
{
    struct Case {
        const char* host;
        const char* canonical;
    };
    const Case cases[] = {
        {"[::1]", "::1"},
        {"[0:0:0:0:0:0:0:1]", "::1"},
        {"::1", "::1"},
        {"[::]", "::"},
        {"[1::]", "1::"},
        {"[1:2:3:4:5:6:7:8]", "1:2:3:4:5:6:7:8"},
        {"[1:0:0:2:0:0:0:3]", "1::2:0:0:0:3"},
        {"[0:0:1::]", "::1:0:0:0:0:0"},
        {"[1:0:0:0:2:0:0:0]", "1::2:0:0:0"},
        {"[ABCD::EF]", "abcd::ef"},
        {"[0001:002::3]", "1:2::3"},
        {"[::ffff:1.2.3.4]", "::ffff:1.2.3.4"},
        {"[::ffff:0102:0304]", "::ffff:1.2.3.4"},
        {"[::ffff:0.0.0.0]", "::ffff:0.0.0.0"},
        {"[0:0:0:0:ffff:0:1:2]", "::ffff:0:0.1.0.2"},
        {"[::1.2.3.4]", "::1.2.3.4"},
        {"[::0.0.0.1]", "::1"},
        {"[::0.0.1.0]", "::100"},
        {"[::0:1:2]", "::0.1.0.2"},
        {"[1:2:3:4:5:6:1.2.3.4]", "1:2:3:4:5:6:102:304"},
        {"[1::5efe:102:304]", "1::5efe:1.2.3.4"},
        {"[::ffff:0x1.0.0.010]", "::ffff:1.0.0.8"},
        {"[::ffff:01.02.03.04]", "::ffff:1.2.3.4"},
        {"[::ffff:0377.0xff.0XfF.255]", "::ffff:255.255.255.255"},
        {"[fe80::1%3]", "fe80::1"},
        {"[::1]:80", "::1"},
        {"[::1]:65535", "::1"},
        {"fe80::1%4294967295", "fe80::1"},
        {"[12345::]", "(kept as text)"},
        {"[1:2:3:4:5:6:7:8:9]", "(kept as text)"},
        {"[1:2:3:4:5:6:7::]", "(kept as text)"},
        {"[:::]", "(kept as text)"},
        {"[1::2::3]", "(kept as text)"},
        {"[1.2.3.4]", "(kept as text)"},
        {"[0x1::]", "(kept as text)"},
        {"[::ffff:1.2.3]", "(kept as text)"},
        {"[::ffff:1.2.3.4.5]", "(kept as text)"},
        {"[::ffff:256.1.1.1]", "(kept as text)"},
        {"[::ffff:0400.1.1.1]", "(kept as text)"},
        {"[::ffff:0x.1.1.1]", "(kept as text)"},
        {"[fe80::1%eth0]", "(kept as text)"},
        {"::1%", "(kept as text)"},
        {"[::1]:99999", "(kept as text)"},
        {"[::1]:", "(kept as text)"},
        {"::1]", "(kept as text)"},
        {"[::1", "(kept as text)"},
        {"::1:80", "::0.1.0.128"},
        {"fe80::1%4294967296", "(kept as text)"},
        {":1::", "(kept as text)"},
        {"", "(kept as text)"},
        {"[]", "(kept as text)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Canonical(c.host), c.canonical) << c.host;
}

TEST(Ipv6Literal, ZoneIndexAndPortWhenAskedFor)
{
    const std::string text = "[fe80::1%3]:8080";
    UrlNorm::Ipv6Address address;
    std::uint32_t zone = 0;
    std::uint16_t port = 0;
    ASSERT_EQ(UrlNorm::ParseIpv6Literal(text.data(), text.data() + text.size(), address, &zone,
                                        &port),
              orx::sOk);
    EXPECT_EQ(zone, 3u);
    EXPECT_EQ(port, 8080);
    // The words run from the end of the address: words[3] holds its first two groups, fe80 and 0,
    // and words[0] its last two, 0 and 1.
    EXPECT_EQ(address.words[3], 0xFE800000u);
    EXPECT_EQ(address.words[0], 1u);

    // The text ends at its zero byte; what follows is not read.
    const std::string cut("::2\0garbage", 11);
    ASSERT_EQ(UrlNorm::ParseIpv6Literal(cut.data(), cut.data() + cut.size(), address, &zone,
                                        &port),
              orx::sOk);
    // Zone and port still held 3 and 8080 from the parse above, so a text without them has to set
    // both to zero.
    EXPECT_EQ(zone, 0u);
    EXPECT_EQ(port, 0);
    EXPECT_EQ(address.words[0], 2u);

    EXPECT_EQ(UrlNorm::ParseIpv6Literal(nullptr, nullptr, address, nullptr, nullptr),
              orx::eUnspecifiedError);
}

// A fixed pseudo-random source, so that a failure repeats.
class Random {
public:
    std::uint32_t Next()
    {
        // Unsigned arithmetic wraps modulo 2^64, which the generator relies on. The low bits of
        // such a generator repeat after short periods, so the result is its top 31 bits.
        state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<std::uint32_t>(state_ >> 33);
    }
    // Gives 0 to n - 1; n must not be zero.
    std::uint32_t Below(std::uint32_t n) { return Next() % n; }

private:
    std::uint64_t state_ = 88172645463325252ull;
};

// Groups that reach every branch of the writer: zero runs, the dotted forms' markers, long
// groups.
std::uint32_t RandomGroup(Random& random)
{
    static const std::uint32_t kGroups[] = {0, 0, 0, 0xFFFF, 0x5EFE, 1, 0xABCD, 0x100};
    // One group in three is any 16-bit value. The others come from the table, where zero has three
    // of eight places, so about one group in four is zero and runs of zeros are common.
    return random.Below(3) == 0 ? random.Below(0x10000) : kGroups[random.Below(8)];
}

TEST(Ipv6Literal, EveryAddressIsWrittenWithinItsBufferAndReadsBack)
{
    Random random;
    for (int round = 0; round < 20000; ++round) {
        UrlNorm::Ipv6Address address;
        for (auto& word : address.words)
            word = RandomGroup(random) << 16 | RandomGroup(random);
        char buffer[UrlNorm::kIpv6TextBufferSize];
        // The filler shows afterwards which bytes FormatIpv6 left alone.
        std::memset(buffer, '#', sizeof buffer);
        const std::uint32_t length = UrlNorm::FormatIpv6(address, buffer);
        // 45 is six groups of four digits with their colons, 30 characters, and a dotted part of
        // 15; the zero byte makes 46.
        ASSERT_LE(length, 45u);
        ASSERT_EQ(buffer[length], '\0');
        ASSERT_EQ(std::strlen(buffer), length);
        for (std::size_t i = 46; i < sizeof buffer; ++i)
            ASSERT_EQ(buffer[i], '#') << "written past the 46 bytes: " << buffer;

        UrlNorm::Ipv6Address again;
        // The range takes in the zero byte, as it does in Canonical.
        ASSERT_EQ(UrlNorm::ParseIpv6Literal(buffer, buffer + length + 1, again, nullptr, nullptr),
                  orx::sOk)
            << buffer;
        ASSERT_EQ(std::memcmp(again.words, address.words, sizeof address.words), 0) << buffer;
    }
}

TEST(Ipv6Literal, ArbitraryTextIsNeverReadOutsideItsRange)
{
    // Each text lies in a block of exactly its length, without a zero byte, so that
    // AddressSanitizer sees any read past it.
    static const char kAlphabet[] = "0123456789abcdefABCDEFxX:::...[]]%%";
    Random random;
    int addresses = 0;
    for (int round = 0; round < 20000; ++round) {
        const std::uint32_t size = random.Below(48);
        // For size 0 the pointer is still a real one, but the range passed on is empty.
        std::unique_ptr<char[]> text(new char[size ? size : 1]);
        // sizeof counts the zero byte that ends the literal; taking one off keeps it out of the
        // texts. Colons and dots stand in the alphabet three times, which makes addresses
        // likelier.
        for (std::uint32_t i = 0; i < size; ++i)
            text[i] = kAlphabet[random.Below(sizeof kAlphabet - 1)];
        UrlNorm::Ipv6Address address;
        std::uint32_t zone = 0;
        std::uint16_t port = 0;
        if (UrlNorm::ParseIpv6Literal(text.get(), text.get() + size, address, &zone, &port) ==
            orx::sOk)
            ++addresses;
    }
    // Some of them are addresses, so the reader went all the way to the end.
    EXPECT_GT(addresses, 0);
}

}  // namespace
