/*
 * Holds one socket address as IPv4, IPv6 or a Unix path, each in a structure of its own, with a
 * family, a pointer and a length naming the one in use. The setters and parsers fill a structure
 * and then switch these three to it; a refused input leaves the previous address in place. The
 * pointer refers into the object itself, so copying has to redirect it.
 */
#include "socket_address.h"

#include <arpa/inet.h>

#include <cstring>

#include "orx/basic_string.h"

namespace orx {

SocketAddress::SocketAddress()
{
    std::memset(&ipv4_, 0, sizeof(ipv4_));
    std::memset(&ipv6_, 0, sizeof(ipv6_));
    std::memset(&unix_, 0, sizeof(unix_));
    Clear();
}

SocketAddress::SocketAddress(const SocketAddress& other) : SocketAddress() { *this = other; }

// The structures are copied whole, but the other object's pointer would dangle once that object is
// gone. It is compared with the other's three structures and set to the matching one here; a
// cleared address stays null.
SocketAddress& SocketAddress::operator=(const SocketAddress& other)
{
    if (this == &other)
        return *this;
    ipv4_ = other.ipv4_;
    ipv6_ = other.ipv6_;
    unix_ = other.unix_;
    family_ = other.family_;
    length_ = other.length_;
    const void* in_other = other.address_;
    if (in_other == &other.ipv4_)
        address_ = reinterpret_cast<const sockaddr*>(&ipv4_);
    else if (in_other == &other.ipv6_)
        address_ = reinterpret_cast<const sockaddr*>(&ipv6_);
    else if (in_other == &other.unix_)
        address_ = reinterpret_cast<const sockaddr*>(&unix_);
    else
        address_ = nullptr;
    return *this;
}

void SocketAddress::Clear()
{
    family_ = 0;
    address_ = nullptr;
    length_ = 0;
}

result_t SocketAddress::SetIPv4(std::uint32_t address, std::uint16_t port)
{
    std::memset(&ipv4_, 0, sizeof(ipv4_));
    ipv4_.sin_family = AF_INET;
    ipv4_.sin_port = htons(port);
    // The address is taken in network byte order and stored as it is, while the port comes in host
    // order and is swapped above.
    ipv4_.sin_addr.s_addr = address;
    family_ = AF_INET;
    address_ = reinterpret_cast<const sockaddr*>(&ipv4_);
    length_ = sizeof(ipv4_);
    return sOk;
}

result_t SocketAddress::SetIPv6(const std::uint8_t (&address)[16], std::uint16_t port)
{
    std::memset(&ipv6_, 0, sizeof(ipv6_));
    ipv6_.sin6_family = AF_INET6;
    ipv6_.sin6_port = htons(port);
    std::memcpy(&ipv6_.sin6_addr, address, sizeof(address));
    family_ = AF_INET6;
    address_ = reinterpret_cast<const sockaddr*>(&ipv6_);
    length_ = sizeof(ipv6_);
    return sOk;
}

result_t SocketAddress::ParseIp(const char* begin, const char* end, std::uint16_t port)
{
    if (!begin || end < begin || static_cast<std::size_t>(end - begin) > kMaxIpText)
        return eInvalidArg;
    // The input is a range without a terminator, and both system parsers need a terminated string.
    char text[kMaxIpText + 1];
    std::memcpy(text, begin, static_cast<std::size_t>(end - begin));
    text[end - begin] = '\0';
    const in_addr_t v4 = inet_addr(text);
    if (v4 != INADDR_NONE)
        return SetIPv4(v4, port);
    std::uint8_t v6[16];
    if (inet_pton(AF_INET6, text, v6) == 1)
        return SetIPv6(v6, port);
    return eInvalidArg;
}

result_t SocketAddress::SetUnixPath(const char* begin, const char* end)
{
    if (!begin || end < begin || static_cast<std::size_t>(end - begin) > kMaxUnixPath)
        return eInvalidArg;
    // Zeroing first leaves zero bytes after a path shorter than the array, so no tail of an
    // earlier, longer path survives.
    std::memset(&unix_, 0, sizeof(unix_));
    unix_.sun_family = AF_UNIX;
    std::memcpy(unix_.sun_path, begin, static_cast<std::size_t>(end - begin));
    family_ = AF_UNIX;
    address_ = reinterpret_cast<const sockaddr*>(&unix_);
    length_ = sizeof(unix_);
    return sOk;
}

// Reads "host:port" if the text fits that form and otherwise takes the whole text as a Unix path.
// "[::1]:8080" splits at its last colon into port 8080 and host "::1", whereas "/tmp/a:80" fails
// as an IP address and becomes a path.
result_t SocketAddress::ParseText(const char* begin, const char* end)
{
    if (!begin || end < begin)
        return eInvalidArg;
    // The last colon counts, since an IPv6 host contains colons itself.
    const char* colon = nullptr;
    for (const char* at = begin; at != end; ++at) {
        if (*at == ':')
            colon = at;
    }
    const char* digits = colon ? colon + 1 : end;
    if (digits == end || *digits < '0' || *digits > '9')
        return SetUnixPath(begin, end);
    std::uint32_t port = 0;
    bool too_large = false;
    for (const char* at = digits; at != end; ++at) {
        // One non-digit makes the whole text a path, even after the number has grown too large:
        // "x:70000b" is a path, "x:70000" is refused.
        if (*at < '0' || *at > '9')
            return SetUnixPath(begin, end);
        port = port * 10 + static_cast<std::uint32_t>(*at - '0');
        if (port > 0xFFFF) {
            // Kept above the limit without overflowing; the port is refused below.
            port = 0x10000;
            too_large = true;
        }
    }
    // A larger port would be truncated to one that nobody asked for.
    if (too_large)
        return eInvalidArg;
    if (port == 0)
        return SetUnixPath(begin, end);
    // A host of fewer than two characters is refused, not taken as a path: ":80" fails, and so
    // does "::1", which splits into host ":" and port 1.
    if (colon - begin < 2)
        return eInvalidArg;
    const char* host = begin;
    if (*host == '[')
        ++host;
    const char* host_end = colon;
    if (host_end > host && host_end[-1] == ']')
        --host_end;
    if (Succeeded(ParseIp(host, host_end, static_cast<std::uint16_t>(port))))
        return sOk;
    return SetUnixPath(begin, end);
}

// The family decides how many bytes are read, so the caller's buffer must be as large as that
// family's full structure, for a Unix address too.
result_t SocketAddress::SetFromSystem(const sockaddr* address)
{
    if (!address)
        return eInvalidArg;
    switch (address->sa_family) {
    case AF_INET:
        std::memcpy(&ipv4_, address, sizeof(ipv4_));
        family_ = AF_INET;
        address_ = reinterpret_cast<const sockaddr*>(&ipv4_);
        length_ = sizeof(ipv4_);
        return sOk;
    case AF_INET6:
        std::memcpy(&ipv6_, address, sizeof(ipv6_));
        family_ = AF_INET6;
        address_ = reinterpret_cast<const sockaddr*>(&ipv6_);
        length_ = sizeof(ipv6_);
        return sOk;
    case AF_UNIX:
        std::memcpy(&unix_, address, sizeof(unix_));
        family_ = AF_UNIX;
        address_ = reinterpret_cast<const sockaddr*>(&unix_);
        length_ = sizeof(unix_);
        return sOk;
    default:
        return eInvalidArg;
    }
}

result_t SocketAddress::FormatIp(string8_t& text, std::uint16_t& port) const
{
    // Large enough for the longest IPv6 text, which needs 46 bytes with its terminator.
    char formatted[64];
    const char* done = nullptr;
    if (family_ == AF_INET) {
        done = inet_ntop(AF_INET, &ipv4_.sin_addr, formatted, sizeof(formatted));
        port = ntohs(ipv4_.sin_port);
    } else if (family_ == AF_INET6) {
        done = inet_ntop(AF_INET6, &ipv6_.sin6_addr, formatted, sizeof(formatted));
        port = ntohs(ipv6_.sin6_port);
    } else {
        return eInvalidState;
    }
    if (!done) {
        static constexpr char kFailed[] = "[inet_ntop failed]";
        text.assign(kFailed, sizeof(kFailed) - 1);
        port = 0;
        return eUnspecifiedError;
    }
    text.assign(formatted, static_cast<std::uint32_t>(std::strlen(formatted)));
    return sOk;
}

result_t SocketAddress::GetUnixPath(string8_t& text) const
{
    if (family_ != AF_UNIX)
        return eInvalidState;
    // The length is bounded by the array, because a path that fills it has no terminator.
    text.assign(unix_.sun_path,
                static_cast<std::uint32_t>(strnlen(unix_.sun_path, sizeof(unix_.sun_path))));
    return sOk;
}

bool SocketAddress::IsLoopback() const
{
    if (address_ == reinterpret_cast<const sockaddr*>(&ipv4_))
        return (ntohl(ipv4_.sin_addr.s_addr) >> 24) == 127;
    if (address_ != reinterpret_cast<const sockaddr*>(&ipv6_))
        return false;
    const in6_addr& address = ipv6_.sin6_addr;
    if (IN6_IS_ADDR_LOOPBACK(&address))
        return true;
    return IN6_IS_ADDR_V4MAPPED(&address) && address.s6_addr[12] == 127;
}

}  // namespace orx
