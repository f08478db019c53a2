/*
 * Checks the conversion of IPv6 addresses from network to host form and their formatting with an
 * optional scope and port. The host form is all sixteen bytes in reverse order, which makes the
 * conversion its own inverse. Test addresses pass through inet_pton and HostForm, since the
 * formatter expects the host form. A zero scope or port is left out of the text, and brackets
 * appear only together with a port.
 */
#include "oem/helpers/ip_endpoint.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using qd_sdk::Ip6Bytes;
using qd_sdk::NetworkToHostIp6;
namespace ip_endpoint = qd_sdk::ip_endpoint;

Ip6Bytes HostForm(const char* address)
{
    Ip6Bytes network{};
    EXPECT_EQ(inet_pton(AF_INET6, address, network.data()), 1) << address;
    return NetworkToHostIp6(network);
}

TEST(Ip6HostFormTest, LoopbackHasOneInTheFirstWord)
{
    const Ip6Bytes host = HostForm("::1");
    std::uint32_t words[4];
    // Copying the bytes avoids reading a byte array through a pointer to a wider type.
    std::memcpy(words, host.data(), sizeof words);
    EXPECT_EQ(words[0], 1u);
    EXPECT_EQ(words[1], 0u);
    EXPECT_EQ(words[2], 0u);
    EXPECT_EQ(words[3], 0u);
}

TEST(Ip6HostFormTest, TheLastWordHoldsTheFirstFourBytesSwapped)
{
    const Ip6Bytes host = HostForm("2001:db8::1");
    std::uint32_t words[4];
    std::memcpy(words, host.data(), sizeof words);
    // The bytes 20 01 0d b8 end up last as b8 0d 01 20, which a little-endian machine reads as
    // 0x20010db8.
    EXPECT_EQ(words[3], 0x20010db8u);
}

TEST(Ip6HostFormTest, ConvertingTwiceGivesTheSameBytes)
{
    Ip6Bytes bytes;
    // Sixteen different values, A0 to AF, so a byte in a wrong place shows.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(0xA0 + i);
    const Ip6Bytes host = NetworkToHostIp6(bytes);
    EXPECT_EQ(host[0], 0xAF);
    EXPECT_EQ(host[15], 0xA0);
    EXPECT_EQ(NetworkToHostIp6(host), bytes);
}

struct TextCase {
    const char* address;
    std::uint32_t scope;
    std::uint16_t port;
    const char* text;
};

TEST(IpEndpointToStringTest, AddressScopeAndPort)
{
    // Without brackets a port would read as one more address group. The last row is the longest
    // text: 1 + 39 + 1 + 10 + 1 + 1 + 5 = 58 characters, so kTextSize must be at least 59 with the
    // terminator.
    const TextCase cases[] = {
        {"::1", 0, 0, "::1"},
        {"::1", 0, 25, "[::1]:25"},
        {"::1", 2, 0, "::1%2"},
        {"::1", 2, 25, "[::1%2]:25"},
        {"2001:db8::ff00:42:8329", 0, 0, "2001:db8::ff00:42:8329"},
        {"::ffff:192.0.2.1", 0, 587, "[::ffff:192.0.2.1]:587"},
        {"fe80::1", 4294967295u, 65535, "[fe80::1%4294967295]:65535"},
        {"ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff", 4294967295u, 65535,
         "[ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff%4294967295]:65535"},
    };
    for (const TextCase& c : cases) {
        char text[ip_endpoint::kTextSize];
        EXPECT_EQ(ip_endpoint::ToString(HostForm(c.address), c.scope, c.port, text), orx::sOk)
            << c.text;
        EXPECT_STREQ(text, c.text);
    }
}

struct RoomCase {
    const char* name;
    std::uint32_t scope;
    std::uint16_t port;
    std::size_t size;
    orx::result_t result;
    // What the buffer holds afterwards.
    const char* text;
};

// ::1 into buffers around the sizes where each step stops fitting.
TEST(IpEndpointToStringTest, LackOfRoomAtEachStep)
{
    // Sizes include the terminator: "::1" needs 4 bytes and "[::1]:25" needs 9. With 8 bytes the
    // port is cut to "[::1]:2", so a failed call can leave a plausible but wrong text and the
    // result must be checked.
    const RoomCase cases[] = {
        {"address fits exactly", 0, 0, 4, orx::sOk, "::1"},
        {"address does not fit", 0, 0, 3, orx::eUnspecifiedError, ""},
        {"bracket alone", 0, 25, 1, orx::eUnspecifiedError, ""},
        {"address after bracket does not fit", 0, 25, 4, orx::eUnspecifiedError, "["},
        {"scope fits exactly", 2, 0, 6, orx::sOk, "::1%2"},
        {"scope does not fit", 2, 0, 5, orx::eUnspecifiedError, "::1%"},
        {"fewer than two left for the bracket", 0, 25, 5, orx::eUnspecifiedError, "[::1"},
        {"port does not fit", 0, 25, 8, orx::eUnspecifiedError, "[::1]:2"},
        {"port fits exactly", 0, 25, 9, orx::sOk, "[::1]:25"},
        {"scope and port fit exactly", 2, 25, 11, orx::sOk, "[::1%2]:25"},
    };
    for (const RoomCase& c : cases) {
        char text[ip_endpoint::kTextSize];
        // The filler holds no zero byte, so the comparison below depends on the terminator that
        // the formatter writes, also on failure.
        std::memset(text, 'x', sizeof text);
        EXPECT_EQ(ip_endpoint::ToStringInBuffer(HostForm("::1"), c.scope, c.port, text, c.size),
                  c.result)
            << c.name;
        EXPECT_STREQ(text, c.text) << c.name;
    }
    // A size of zero has no room even for a terminator, so the null buffer must not be written.
    EXPECT_EQ(ip_endpoint::ToStringInBuffer(HostForm("::1"), 0, 0, nullptr, 0),
              orx::eUnspecifiedError);
}

}  // namespace
