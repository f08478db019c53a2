// The text forms of the network-address value types: the writer with its one "::" compression
// and embedded dotted form, and the parser with decimal, octal and hexadecimal IPv4 parts,
// "::", scope ids, brackets and ports.
#pragma once

#include <cstdint>

#include "orx/ip_types.h"

namespace orx {

// The longest text, "[" 39 hexadecimal characters "%" 10 digits "]:" 5 digits, fits.
struct IpText {
    static constexpr std::uint32_t kCapacity = 65;

    char text[kCapacity] = {};
    std::uint32_t length = 0;
};

// "%d.%d.%d.%d", with ":%hu" when the port is not 0.
void FormatIpv4(std::uint32_t address, std::uint16_t port, IpText& out);
// The IPv6 text; with a port the address goes in brackets; a scope id of 0 is not written.
void FormatIpv6(const ipv6_t& address, std::uint32_t scope_id, std::uint16_t port,
                IpText& out);

// Parse the whole text (up to `length` bytes or a NUL); false on any syntax error. The result is
// written only on success.
// Dotted IPv4 address with an optional port.
bool ParseIpv4Endpoint(const char* text, std::uint32_t length, ipv4_endpoint_t& out);
// An optional "[", the IPv6 address, an optional scope, and after a "[" the "]" and an optional
// port.
bool ParseIpv6Endpoint(const char* text, std::uint32_t length, ipv6_endpoint_t& out);
// Empty: family none. A text starting with ":" or with a ":" at positions 1 to 5: the IPv6 form;
// any other: the IPv4 form.
bool ParseIpEndpoint(const char* text, std::uint32_t length, ip_endpoint_t& out);

}  // namespace orx
