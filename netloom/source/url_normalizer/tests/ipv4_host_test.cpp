/*
 * Checks how a host's text is read as a 32-bit IPv4 address and written back as four dotted
 * numbers. The table rows go through one helper, which parses each host as 8-bit and as 32-bit
 * characters, demands the same answer from both and prints the address, so that a row compares
 * plain strings. The other tests call the parser and the writers directly for what the table can't
 * show.
 */
#include "netloom/source/url_normalizer/ipv4_host.h"

#include <gtest/gtest.h>

#include <string>

#include "orx/basic_string.h"

namespace {

// The host as the normaliser's writers give it: dotted when it is an address, else nothing. The
// 8-bit form must read the host's bytes alike (a code point outside ASCII as a byte above 0x7F).
std::string Dotted(const std::u32string& host)
{
    std::string bytes;
    // One byte stands for one code point. Cutting U+10034 to its low byte instead would give 0x34,
    // the digit '4', and the two forms would disagree.
    for (char32_t c : host)
        bytes.push_back(c < 0x80 ? static_cast<char>(c) : '\xC3');
    std::uint32_t narrow_address = 0;
    const bool narrow =
        UrlNorm::ParseIpv4Host(bytes.data(), bytes.data() + bytes.size(), narrow_address);
    std::uint32_t address = 0;
    const bool wide = UrlNorm::ParseIpv4Host(host.data(), host.data() + host.size(), address);
    EXPECT_EQ(narrow, wide) << bytes;
    if (!wide)
        return "(not an address)";
    EXPECT_EQ(narrow_address, address) << bytes;
    orx::string8_t out("http://");
    UrlNorm::AppendIpv4Dotted(out, address);
    return std::string(out.view()).substr(7);
}

TEST(ParseIpv4Host, NumbersAndDotsNotation)
{
    struct Case {
        std::u32string host;
        std::string dotted;
    };
    // The last number fills all the bytes that are left: in "1.2.65535", 65535 is 0xFFFF and gives
    // 255.255, while 65536 no longer fits. A leading 0 means octal, so 010 is 8, and a bare "0x"
    // counts as zero.
    const Case cases[] = {
        {U"127.1", "127.0.0.1"},
        {U"0x7f000001", "127.0.0.1"},
        {U"010.0.0.1", "8.0.0.1"},
        {U"1.2.65535", "1.2.255.255"},
        {U"1.2.3.4", "1.2.3.4"},
        {U"0", "0.0.0.0"},
        {U"4294967295", "255.255.255.255"},
        {U"0x.0X.0x00ff.0377", "0.0.255.255"},
        {U"0XFF.0xFFFFFF", "255.255.255.255"},
        {U"00000000000000000001", "0.0.0.1"},
        {U"1.16777215", "1.255.255.255"},
        {U"192.168.1.256", "(not an address)"},
        {U"1.2.3.4.5", "(not an address)"},
        {U"1..2", "(not an address)"},
        {U"1.2.3.", "(not an address)"},
        {U".1", "(not an address)"},
        {U"", "(not an address)"},
        {U"4294967296", "(not an address)"},
        {U"0x100000000", "(not an address)"},
        {U"256.1", "(not an address)"},
        {U"1.16777216", "(not an address)"},
        {U"1.2.65536", "(not an address)"},
        {U"08.1", "(not an address)"},
        {U"0x1g", "(not an address)"},
        {U"1a", "(not an address)"},
        {U"-1", "(not an address)"},
        {U"1.2.3.4 ", "(not an address)"},
        // A digit outside ASCII is no digit.
        {U"1.2.3.\uFF14", "(not an address)"},
        {U"1.2.3.\U00010034", "(not an address)"},
    };
    for (const auto& c : cases) {
        std::string shown(c.host.begin(), c.host.end());
        EXPECT_EQ(Dotted(c.host), c.dotted) << shown;
    }
}

TEST(ParseIpv4Host, LeavesTheAddressAloneWhenItFails)
{
    const std::u32string host = U"1.2.3.256";
    // Only the fourth number is out of range, so a parser that stored its result while reading
    // would have changed this value.
    std::uint32_t address = 0xDEADBEEF;
    EXPECT_FALSE(UrlNorm::ParseIpv4Host(host.data(), host.data() + host.size(), address));
    EXPECT_EQ(address, 0xDEADBEEFu);
    EXPECT_FALSE(UrlNorm::ParseIpv4Host(static_cast<const char32_t*>(nullptr), nullptr, address));
    EXPECT_FALSE(UrlNorm::ParseIpv4Host(static_cast<const char*>(nullptr), nullptr, address));
}

TEST(AppendIpv4Dotted, AppendsToWhatTheStringHolds)
{
    orx::string8_t narrow("host=");
    // The highest byte comes first: 0A, 00, FF, 01 give 10, 0, 255, 1.
    UrlNorm::AppendIpv4Dotted(narrow, 0x0A00FF01);
    EXPECT_EQ(narrow.view(), "host=10.0.255.1");

    orx::string_t wide(u"[");
    UrlNorm::AppendIpv4Dotted16(wide, 0xFFFFFFFF);
    UrlNorm::AppendIpv4Dotted16(wide, 0);
    EXPECT_EQ(wide.view(), u"[255.255.255.2550.0.0.0");
}

}  // namespace
