// The address utilities: the dotted IPv4 parse, reverse names, networks, host-name syntax,
// time differences and number texts.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "utils/address_utils.h"
#include "zaf_test/test_allocator.h"

namespace {

using namespace repscope;

// Runs every row twice, with an output buffer and without one, so the verdict is shown not to
// depend on out.
TEST(AddressUtilsTest, Ipv4Parse)
{
    struct Case {
        const char* text;
        int accepted;
        std::uint8_t octets[4];
    };
    // The octets of refused rows stay empty because the loop compares against untouched for them.
    // The row with an x after many blanks fails on its length alone, since text after the fourth
    // number is otherwise allowed.
    const Case cases[] = {
        {"1.2.3.4", 1, {1, 2, 3, 4}},
        {" 1.2.3.4", 1, {1, 2, 3, 4}},
        {"1.2.3.4x", 1, {1, 2, 3, 4}},
        {"1. 2. 3. 4", 1, {1, 2, 3, 4}},
        {"255.255.255.255", 1, {255, 255, 255, 255}},
        {"0.0.0.0", 1, {0, 0, 0, 0}},
        {"1.2.3", 0, {}},
        {"1.2.3.256", 0, {}},
        {"-1.2.3.4", 0, {}},
        // The decimal scan reads these as 0 and 1: a sign is still no octet.
        {"-0.1.2.3", 0, {}},
        {"1.2.+3.4", 0, {}},
        {"1.2.3.-0", 0, {}},
        {"001.002.003.0004", 0, {}},
        {"1.2.3.4         x", 0, {}},
        {"", 0, {}},
        {"a.b.c.d", 0, {}},
        {"1..2.3", 0, {}},
    };
    // No accepted row contains a 9, so an octet left unwritten on success, or one written on a
    // refusal, shows up.
    const std::uint8_t untouched[4] = {9, 9, 9, 9};
    for (const Case& c : cases) {
        std::uint8_t out[4] = {9, 9, 9, 9};
        EXPECT_EQ(ipv4_parse(c.text, out), c.accepted) << c.text;
        const std::uint8_t* expected = c.accepted ? c.octets : untouched;
        EXPECT_EQ(std::memcmp(out, expected, 4), 0) << c.text << ": out is written only on success";
        EXPECT_EQ(ipv4_parse(c.text, nullptr), c.accepted) << c.text;
    }
    // Pins the refused row at 16 characters, one above the limit; the next check drops a single
    // zero and is accepted.
    EXPECT_EQ(std::strlen("001.002.003.0004"), 16u);
    EXPECT_EQ(ipv4_parse("001.002.003.004", nullptr), 1) << "15 characters";
    EXPECT_EQ(ipv4_parse(nullptr, nullptr), 0);
}

// Every name is freed through the allocator that made it, so that the count of live blocks can be
// 0 at the end.
TEST(AddressUtilsTest, ReverseNames)
{
    zaf_test::TestAllocator allocator;
    const std::uint8_t v4[4] = {192, 0, 2, 1};
    char* name = ipv4_reverse_name(v4, allocator.get());
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name, "1.2.0.192.in-addr.arpa");
    zaf_allocator_free(allocator.get(), name);
    const std::uint8_t widest[4] = {255, 255, 255, 255};
    name = ipv4_reverse_name(widest, allocator.get());
    ASSERT_NE(name, nullptr);
    // "255.255.255.255." takes 16 characters, "in-addr.arpa" 12 and the terminator 1, which makes
    // 29.
    EXPECT_EQ(std::strlen(name) + 1, kIpv4ReverseNameSize) << "the longest name fills its block";
    zaf_allocator_free(allocator.get(), name);

    std::uint8_t v6[16] = {};
    // Only the lowest nibble of the address is not 0, so the name must begin with it.
    v6[15] = 1;
    name = ipv6_reverse_name(v6, allocator.get());
    ASSERT_NE(name, nullptr);
    const std::string text = name;
    // 32 nibbles with their dots are 64 characters and "ip6.arpa" adds 8.
    EXPECT_EQ(text.size(), 72u);
    EXPECT_EQ(text.substr(0, 8), "1.0.0.0.");
    EXPECT_EQ(text.substr(text.size() - 12), "0.0.ip6.arpa");
    zaf_allocator_free(allocator.get(), name);
    const std::uint8_t documentation[16] = {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xab, 0xcd};
    name = ipv6_reverse_name(documentation, allocator.get());
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name, "d.c.b.a.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.8.b.d.0.1.0.0.2.ip6.arpa");
    zaf_allocator_free(allocator.get(), name);

    // From here on the allocator refuses, and both functions must return null without leaving a
    // block behind.
    allocator.FailAfter(0);
    EXPECT_EQ(ipv4_reverse_name(v4, allocator.get()), nullptr);
    EXPECT_EQ(ipv6_reverse_name(v6, allocator.get()), nullptr);
    EXPECT_EQ(allocator.live_blocks(), 0u);
    EXPECT_EQ(ipv4_reverse_name(nullptr, allocator.get()), nullptr);
}

TEST(AddressUtilsTest, Networks)
{
    struct Case {
        std::uint8_t first[5];
        std::uint8_t second[5];
        int equal;
    };
    // The fifth number is the host-bit count. With 31 only the top bit of the address is compared:
    // it is 0 for 10 and 11 but 1 for 138, so the first of those pairs matches and the second does
    // not.
    const Case cases[] = {
        {{10, 1, 2, 3, 8}, {10, 1, 2, 200, 8}, 1},
        {{10, 1, 2, 3, 0}, {10, 1, 2, 200, 8}, 1},  // the larger count holds
        {{10, 1, 2, 3, 8}, {10, 1, 2, 200, 0}, 1},
        {{10, 1, 2, 3, 0}, {10, 1, 2, 200, 0}, 0},
        {{10, 1, 2, 3, 0}, {10, 1, 2, 3, 0}, 1},
        {{10, 1, 2, 3, 8}, {10, 1, 3, 3, 8}, 0},
        {{10, 1, 2, 3, 31}, {11, 1, 2, 3, 0}, 1},
        {{10, 1, 2, 3, 31}, {138, 1, 2, 3, 0}, 0},
        // A /0 network holds every address (not only its own).
        {{10, 1, 2, 3, 32}, {192, 0, 2, 1, 0}, 1},
        {{10, 1, 2, 3, 0}, {192, 0, 2, 1, 200}, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ipv4_network_equal(c.first, c.second), c.equal)
            << int(c.first[3]) << "/" << int(c.first[4]) << " " << int(c.second[3]) << "/" << int(c.second[4]);
    }
    EXPECT_EQ(ipv4_network_equal(nullptr, cases[0].second), 0);

    const std::uint8_t empty[5] = {};
    const std::uint8_t host_bits_only[5] = {0, 0, 0, 0, 1};
    EXPECT_EQ(ipv4_network_is_empty(empty), 1);
    EXPECT_EQ(ipv4_network_is_empty(host_bits_only), 0);

    // Filled with 9 so that the 0 expected in the last byte proves that the host-bit count is
    // written.
    std::uint8_t record[5] = {9, 9, 9, 9, 9};
    ipv4_to_network_record(record, 0xC0000201);
    const std::uint8_t expected[5] = {192, 0, 2, 1, 0};
    EXPECT_EQ(std::memcmp(record, expected, 5), 0);
    EXPECT_EQ(ipv4_from_bytes(record), 0xC0000201u);
    // The same bytes read the other way round: 192 is the top byte for ipv4_from_bytes and the
    // bottom one here.
    EXPECT_EQ(u32_from_bytes(record), 0x010200C0u);

    std::uint8_t zero[16] = {};
    std::uint8_t one[16] = {};
    one[15] = 1;
    EXPECT_EQ(ipv6_is_unspecified(zero), 1);
    EXPECT_EQ(ipv6_is_unspecified(one), 0);
    EXPECT_EQ(ipv6_equal(one, one), 1);
    EXPECT_EQ(ipv6_equal(zero, one), 0);
}

TEST(AddressUtilsTest, Blank)
{
    EXPECT_EQ(is_blank(" \t\r\n\v\f", 6), 1);
    EXPECT_EQ(is_blank("", 0), 1);
    EXPECT_EQ(is_blank(" x ", 3), 0);
    EXPECT_EQ(is_blank(" x ", 1), 1) << "only the given length counts";
    // A negative length runs no round of the loop, so the x is not looked at.
    EXPECT_EQ(is_blank("x", -1), 1);
    EXPECT_EQ(is_blank(nullptr, 0), 1);
    EXPECT_EQ(is_blank(nullptr, 3), 0);
}

TEST(AddressUtilsTest, HostnameSyntax)
{
    struct Case {
        const char* text;
        int valid;
    };
    // The refusals differ in cause: "a.b" has 3 characters where 5 are needed, "abc.de." ends in
    // an empty label, and "ab-.cd" closes a label on a hyphen. "abcd-" passes because only a dot
    // brings on the check for a closing hyphen.
    const Case cases[] = {
        {"x1.y2.zz", 1},
        {"abcd-", 1},
        {"mail.example-domain.org", 1},
        {"-abc.de", 0},
        {"ab-.cd", 0},
        {"ab..cd", 0},
        {"abc.de.", 0},
        {"a.b", 0},
        {"ab_c.de", 0},
        {"abc.-de", 0},
        {".abcde", 0},
        {"ab cd", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(hostname_is_valid(c.text, 0), c.valid) << c.text;
    // Eight characters end just before the underscore, which would be refused.
    EXPECT_EQ(hostname_is_valid("x1.y2.zz_garbage", 8), 1) << "a given length bounds the scan";
    EXPECT_EQ(hostname_is_valid(nullptr, 0), 0);
    const std::string longest(255, 'a');
    EXPECT_EQ(hostname_is_valid(longest.c_str(), 0), 1) << "labels are not limited";
    const std::string too_long(256, 'a');
    EXPECT_EQ(hostname_is_valid(too_long.c_str(), 0), 0);
}

TEST(AddressUtilsTest, TimeDifference)
{
    TimeStampPair out = {-1, -1};
    // The raw difference is 2 seconds and -800000 microseconds, so this row needs the borrow; the
    // next pair does not.
    EXPECT_EQ(time_difference({5, 900000}, {7, 100000}, &out), 200000);
    EXPECT_EQ(out.seconds, 1);
    EXPECT_EQ(out.microseconds, 200000);
    EXPECT_EQ(time_difference({5, 100000}, {7, 900000}, &out), 800000);
    EXPECT_EQ(out.seconds, 2);
    EXPECT_EQ(time_difference({7, 0}, {7, 0}, &out), 0);
    EXPECT_EQ(out.seconds, 0);
    // INT_MAX - INT_MIN is 4294967295, whose low 32 bits read as a signed number are -1.
    EXPECT_EQ(time_difference({INT_MIN, 0}, {INT_MAX, 0}, &out), 0) << "wraps, does not overflow";
    EXPECT_EQ(out.seconds, -1);
    EXPECT_EQ(time_difference({5, 900000}, {7, 100000}, nullptr), 200000);
}

TEST(AddressUtilsTest, Ipv4Format)
{
    char buffer[kIpv4TextSize];
    EXPECT_EQ(ipv4_format(0x010200C0, buffer, sizeof buffer), 9);
    EXPECT_STREQ(buffer, "192.0.2.1");
    EXPECT_EQ(ipv4_format(0xFFFFFFFF, buffer, sizeof buffer), 15);
    EXPECT_STREQ(buffer, "255.255.255.255");
    // Ten bytes are the nine letters and the terminator. The size of 15 passed next must leave
    // them alone, although this address would need only 10 bytes.
    std::memcpy(buffer, "untouched", 10);
    EXPECT_EQ(ipv4_format(0x010200C0, buffer, kIpv4TextSize - 1), 0);
    EXPECT_STREQ(buffer, "untouched");
    EXPECT_EQ(ipv4_format(0, nullptr, 64), 0);
}

TEST(AddressUtilsTest, IntToText)
{
    struct Case {
        std::int32_t value;
        int base;
        const char* text;
    };
    // INT_MIN has no positive counterpart in 32 bits, so its rows cover the value for which
    // negating first would overflow. Bases 0, 1 and 37 lie just outside or beyond the range of 2
    // to 36 and give the empty text.
    const Case cases[] = {
        {-255, 16, "-ff"},
        {0, 10, "0"},
        {255, 16, "ff"},
        {12345, 10, "12345"},
        {35, 36, "z"},
        {-1, 2, "-1"},
        {INT_MAX, 2, "1111111111111111111111111111111"},
        {INT_MIN, 2, "-10000000000000000000000000000000"},
        {INT_MIN, 10, "-2147483648"},
        {7, 1, ""},
        {7, 37, ""},
        {7, 0, ""},
    };
    for (const Case& c : cases) {
        char buffer[kIntTextSize];
        // Filled so that a missing terminator leaves an x after the digits and fails the
        // comparison.
        std::memset(buffer, 'x', sizeof buffer);
        EXPECT_EQ(int_to_text(c.value, buffer, c.base), buffer);
        EXPECT_STREQ(buffer, c.text) << c.value << " base " << c.base;
    }
    EXPECT_EQ(std::strlen("-10000000000000000000000000000000") + 1, kIntTextSize) << "the longest text fits";
    EXPECT_EQ(int_to_text(1, nullptr, 10), nullptr);
}

}  // namespace
