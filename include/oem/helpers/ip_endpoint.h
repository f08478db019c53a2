// The SDK keeps an IPv6 client address in host form: the 16 network-order bytes reversed, a
// little-endian 128-bit number (on x86 the first 32-bit word holds the last four bytes). These
// helpers convert it and write it as text, with an optional scope id and port.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "orx/result_codes.h"

namespace qd_sdk {

using Ip6Bytes = std::array<std::uint8_t, 16>;

// Network order to host form; the same reversal converts host form back to network order.
Ip6Bytes NetworkToHostIp6(const Ip6Bytes& bytes) noexcept;

namespace ip_endpoint {

// The text buffer of the callers: room for any address with scope and port.
constexpr std::size_t kTextSize = 65;

// The address as inet_ntop writes it, "%" and the decimal scope id when it is not 0, and with a
// port that is not 0 in brackets followed by ":" and the port ("[::1%2]:25"). Returns 0, or
// eUnspecifiedError when the text does not fit; the text is zero-terminated after every step
// that succeeded, so a failure may leave part of it.
orx::result_t ToString(const Ip6Bytes& host_form, std::uint32_t scope_id, std::uint16_t port,
                       char (&text)[kTextSize]) noexcept;

// The same into a buffer of `size` characters.
orx::result_t ToStringInBuffer(const Ip6Bytes& host_form, std::uint32_t scope_id,
                               std::uint16_t port, char* text, std::size_t size) noexcept;

}  // namespace ip_endpoint
}  // namespace qd_sdk
