/*
 * Checks how SocketAddress reads text, raw bytes and system structures, and how it gives them
 * back. Text goes in through ParseText, ParseIp or SetUnixPath and comes out through FormatIp or
 * GetUnixPath, wrapped by small helpers that also check the result code. A parameterized table
 * covers the choice between IPv4, IPv6 and a Unix path. The remaining tests cover length limits,
 * calls on the wrong family, copies and addresses filled in by the system. Several of them also
 * check that a refused call leaves the earlier address in place.
 */
#include "socket_address.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "orx/basic_string.h"

namespace {

using orx::SocketAddress;

// A failed FormatIp is reported with EXPECT, because the ASSERT macros of googletest return
// without a value and cannot be used in a function that returns a string.
std::string Ip(const SocketAddress& address, std::uint16_t* port = nullptr)
{
    orx::string8_t text;
    std::uint16_t found = 0;
    EXPECT_EQ(address.FormatIp(text, found), orx::sOk);
    if (port)
        *port = found;
    return std::string(text.data(), text.size());
}

std::string UnixPath(const SocketAddress& address)
{
    orx::string8_t text;
    EXPECT_EQ(address.GetUnixPath(text), orx::sOk);
    return std::string(text.data(), text.size());
}

// The parser takes a begin and end pointer, so the end comes from the size of the string and not
// from its terminator.
orx::result_t ParseText(SocketAddress& address, const std::string& text)
{
    return address.ParseText(text.data(), text.data() + text.size());
}

// For a refused text only the result is compared, so such rows fill the other fields with zeros
// and an empty host.
struct TextCase {
    const char* text;
    orx::result_t result;
    int family;
    const char* host;  // address text, or the path
    std::uint16_t port;
};

class SocketAddressText : public ::testing::TestWithParam<TextCase> {};

TEST_P(SocketAddressText, ReadsHostAndPortOrAPath)
{
    const TextCase& c = GetParam();
    SocketAddress address;
    ASSERT_EQ(ParseText(address, c.text), c.result) << c.text;
    if (orx::Failed(c.result))
        return;
    ASSERT_EQ(address.family(), c.family) << c.text;
    if (c.family == AF_UNIX) {
        EXPECT_EQ(UnixPath(address), c.host);
        // The length is that of the whole structure, however short the path is.
        EXPECT_EQ(address.length(), sizeof(sockaddr_un));
        return;
    }
    std::uint16_t port = 0;
    EXPECT_EQ(Ip(address, &port), c.host);
    EXPECT_EQ(port, c.port);
    // These are the Linux sizes of sockaddr_in and sockaddr_in6.
    EXPECT_EQ(address.length(), c.family == AF_INET ? 16u : 28u);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, SocketAddressText,
    ::testing::Values(
        TextCase{"127.0.0.1:8080", orx::sOk, AF_INET, "127.0.0.1", 8080},
        TextCase{"[::1]:443", orx::sOk, AF_INET6, "::1", 443},
        TextCase{"::1:443", orx::sOk, AF_INET6, "::1", 443},
        TextCase{"10.1.2.3:65535", orx::sOk, AF_INET, "10.1.2.3", 65535},
        // The legacy numeric forms of inet_addr are IPv4 addresses.
        TextCase{"0x7f.1:80", orx::sOk, AF_INET, "127.0.0.1", 80},
        // Its last ':' is at position 1, and the 1 after it reads as a port.
        TextCase{"::1", orx::eInvalidArg, 0, "", 0},
        TextCase{":80", orx::eInvalidArg, 0, "", 0},
        // Ports above 65535 are refused rather than truncated.
        TextCase{"127.0.0.1:70000", orx::eInvalidArg, 0, "", 0},
        TextCase{"127.0.0.1:65536", orx::eInvalidArg, 0, "", 0},
        TextCase{"/run/service.socket", orx::sOk, AF_UNIX, "/run/service.socket", 0},
        TextCase{"relative-name", orx::sOk, AF_UNIX, "relative-name", 0},
        // Names are not resolved.
        TextCase{"localhost:80", orx::sOk, AF_UNIX, "localhost:80", 0},
        TextCase{"127.0.0.1:0", orx::sOk, AF_UNIX, "127.0.0.1:0", 0},
        TextCase{"127.0.0.1:8o", orx::sOk, AF_UNIX, "127.0.0.1:8o", 0},
        TextCase{"127.0.0.1:", orx::sOk, AF_UNIX, "127.0.0.1:", 0},
        TextCase{"127.0.0.1:x1", orx::sOk, AF_UNIX, "127.0.0.1:x1", 0},
        // The limited broadcast address equals inet_addr's failure value.
        TextCase{"255.255.255.255:80", orx::sOk, AF_UNIX, "255.255.255.255:80", 0}));

TEST(SocketAddress, UnixPathsUpTo107Characters)
{
    SocketAddress address;
    // On Linux sun_path has 108 bytes, so 107 characters still leave room for the terminating zero
    // and 108 do not.
    const std::string longest(107, 'p');
    ASSERT_EQ(address.SetUnixPath(longest.data(), longest.data() + longest.size()), orx::sOk);
    EXPECT_EQ(UnixPath(address), longest);
    const std::string too_long(108, 'p');
    EXPECT_EQ(address.SetUnixPath(too_long.data(), too_long.data() + too_long.size()),
              orx::eInvalidArg);
    // Text without a ':' is taken as a path, so the same limit has to hold on this way in.
    EXPECT_EQ(ParseText(address, too_long), orx::eInvalidArg);
    // The refused path left the address as it was.
    EXPECT_EQ(UnixPath(address), longest);
}

TEST(SocketAddress, IpTextOver46CharactersIsRefusedBeforeParsing)
{
    SocketAddress address;
    // Three characters and 44 spaces make 47, one more than the limit.
    const std::string padded = "::1" + std::string(44, ' ');
    ASSERT_EQ(padded.size(), 47u);
    EXPECT_EQ(address.ParseIp(padded.data(), padded.data() + padded.size(), 1), orx::eInvalidArg);
    // Six groups of "ffff:" give 30 characters and the dotted part 15, so this 45-character text
    // has to fit under the limit.
    const std::string longest_v6 = "ffff:ffff:ffff:ffff:ffff:ffff:255.255.255.255";
    ASSERT_EQ(longest_v6.size(), 45u);
    EXPECT_EQ(address.ParseIp(longest_v6.data(), longest_v6.data() + longest_v6.size(), 7),
              orx::sOk);
    EXPECT_EQ(address.family(), AF_INET6);
    // ParseIp has no fallback to a path, while ParseText stores a name such as "relative-name" as
    // one.
    const std::string name = "localhost";
    EXPECT_EQ(address.ParseIp(name.data(), name.data() + name.size(), 7), orx::eInvalidArg);
}

TEST(SocketAddress, FormsOfTheWrongFamilyAreRefused)
{
    SocketAddress address;
    orx::string8_t text;
    std::uint16_t port = 9;
    const std::string path = "/tmp/x";
    ASSERT_EQ(address.SetUnixPath(path.data(), path.data() + path.size()), orx::sOk);
    EXPECT_EQ(address.FormatIp(text, port), orx::eInvalidState);
    // The address is passed in network byte order, but the port in host byte order.
    ASSERT_EQ(address.SetIPv4(htonl(INADDR_LOOPBACK), 80), orx::sOk);
    EXPECT_EQ(address.GetUnixPath(text), orx::eInvalidState);
    SocketAddress cleared;
    EXPECT_EQ(cleared.FormatIp(text, port), orx::eInvalidState);
    EXPECT_EQ(cleared.GetUnixPath(text), orx::eInvalidState);
}

TEST(SocketAddress, CopiesPointAtTheirOwnMember)
{
    SocketAddress original;
    const std::uint8_t loopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    ASSERT_EQ(original.SetIPv6(loopback, 443), orx::sOk);
    SocketAddress copy(original);
    EXPECT_EQ(copy.family(), AF_INET6);
    EXPECT_EQ(copy.length(), 28u);
    // If the copy kept the pointer of the original, it would dangle once the original was gone.
    EXPECT_NE(copy.address(), original.address());
    EXPECT_EQ(std::memcmp(copy.address(), original.address(), copy.length()), 0);
    std::uint16_t port = 0;
    EXPECT_EQ(Ip(copy, &port), "::1");
    EXPECT_EQ(port, 443);

    // Switching family leaves the other members as they were.
    ASSERT_EQ(copy.SetIPv4(htonl(0x0A000001), 25), orx::sOk);
    copy = original;
    EXPECT_EQ(Ip(copy), "::1");

    SocketAddress cleared;
    // Assigning an address that was never set has to clear the target, not leave its IPv6 address
    // behind.
    copy = cleared;
    EXPECT_EQ(copy.family(), 0);
    EXPECT_EQ(copy.address(), nullptr);
    EXPECT_EQ(copy.length(), 0u);
}

TEST(SocketAddress, TakesSystemAddressesOfTheThreeFamilies)
{
    SocketAddress address;
    // sockaddr_storage is large enough and aligned for each of the families written through the
    // casts below.
    sockaddr_storage storage{};
    auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
    v4->sin_family = AF_INET;
    v4->sin_port = htons(1234);
    v4->sin_addr.s_addr = htonl(0x7F000002);
    ASSERT_EQ(address.SetFromSystem(reinterpret_cast<sockaddr*>(&storage)), orx::sOk);
    std::uint16_t port = 0;
    EXPECT_EQ(Ip(address, &port), "127.0.0.2");
    EXPECT_EQ(port, 1234);

    storage = {};
    auto* local = reinterpret_cast<sockaddr_un*>(&storage);
    local->sun_family = AF_UNIX;
    std::strcpy(local->sun_path, "/tmp/peer");
    ASSERT_EQ(address.SetFromSystem(reinterpret_cast<sockaddr*>(&storage)), orx::sOk);
    EXPECT_EQ(UnixPath(address), "/tmp/peer");
    EXPECT_EQ(address.length(), sizeof(sockaddr_un));

    storage = {};
    // AF_PACKET is refused, and the address keeps the Unix path of the step before.
    storage.ss_family = AF_PACKET;
    EXPECT_EQ(address.SetFromSystem(reinterpret_cast<sockaddr*>(&storage)), orx::eInvalidArg);
    EXPECT_EQ(address.family(), AF_UNIX);
}

}  // namespace
