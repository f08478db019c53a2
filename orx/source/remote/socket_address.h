// The one address type of the stream transports: an IPv4, IPv6 or Unix-domain socket address in
// the form that bind, connect and accept take, with its text forms. Ports are in network order
// inside the system structures and in host order in every operation.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cstdint>

#include "orx/result_codes.h"
#include "orx/string_fwd.h"

namespace orx {

class SocketAddress {
public:
    // The longest Unix-domain path, without its terminating zero.
    static constexpr std::uint32_t kMaxUnixPath = sizeof(sockaddr_un::sun_path) - 1;
    // The longest numeric IP text.
    static constexpr std::uint32_t kMaxIpText = 46;

    // Cleared, with zeroed members.
    SocketAddress();
    // Copies the members, family and length; the address designates the same member here.
    SocketAddress(const SocketAddress& other);
    SocketAddress& operator=(const SocketAddress& other);

    // Family 0, no address, length 0; the members stay as they are.
    void Clear();
    // `address` in network order.
    result_t SetIPv4(std::uint32_t address, std::uint16_t port);
    result_t SetIPv6(const std::uint8_t (&address)[16], std::uint16_t port);
    // A numeric IPv4 text (any form inet_addr takes, but not 255.255.255.255) or IPv6 text;
    // names are not resolved. eInvalidArg for longer than kMaxIpText or no address.
    result_t ParseIp(const char* begin, const char* end, std::uint16_t port);
    // eInvalidArg for a path longer than kMaxUnixPath.
    result_t SetUnixPath(const char* begin, const char* end);
    // "host:port" with a numeric IPv4 host, "[v6]:port" or "v6:port"; any text without such a
    // port, with port 0 or with a host that is no numeric address, is a Unix-domain path.
    // eInvalidArg for a port above 65535 or a last ':' at position 0 or 1.
    result_t ParseText(const char* begin, const char* end);
    // A system address as accept and getsockname give it (at least sizeof(sockaddr_un) bytes
    // readable); eInvalidArg for another family.
    result_t SetFromSystem(const sockaddr* address);

    // The address text and the port of an IPv4 or IPv6 address; eInvalidState for another
    // family.
    result_t FormatIp(string8_t& text, std::uint16_t& port) const;
    // The path of a Unix-domain address; eInvalidState for another family.
    result_t GetUnixPath(string8_t& text) const;

    int family() const { return family_; }
    const sockaddr* address() const { return address_; }
    socklen_t length() const { return length_; }

private:
    sockaddr_in ipv4_;
    sockaddr_in6 ipv6_;
    sockaddr_un unix_;
    int family_;
    const sockaddr* address_;
    socklen_t length_;
};

}  // namespace orx
