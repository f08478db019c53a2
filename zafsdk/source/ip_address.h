// Setting and reading the client address of a message. The stored form is the one the SDK uses
// for every client address (IpAddress, common/message_source.h): the address as a little-endian
// 128-bit number, which for IPv6 is the host form of qd_sdk::NetworkToHostIp6 (the 16
// network-order bytes reversed) and for IPv4 the 32-bit value least significant byte first in
// the first four bytes. On x86 these are the bytes of an orx::ip_t with the same family.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "zafsdk/source/common/message_source.h"

namespace zafsdk {

// Family 4 and the first four bytes from the address in network order; the other twelve keep
// what they held.
void SetIp4Address(IpAddress& address, const std::uint8_t network_order[4]) noexcept;
// Family 6 and all sixteen bytes from the address in network order.
void SetIp6Address(IpAddress& address, const std::uint8_t network_order[16]) noexcept;

// The address in network order: four bytes for family 4, sixteen for family 6, none for any
// other family.
std::vector<std::uint8_t> NetworkOrderBytes(const IpAddress& address);

// The address as inet_ntop writes it (dotted decimal, or the IPv6 text form without brackets);
// empty for any other family.
std::string AddressText(const IpAddress& address);

}  // namespace zafsdk
