// The serialization ids by which the credential records of requests and proxies are told apart.
#pragma once

#include <cstdint>

namespace netloom {

inline constexpr std::uint32_t kBasicAuthorizationId = 0x0849E04E;
inline constexpr std::uint32_t kNtlmAuthorizationId = 0x35965149;
// A Negotiate record laid out as the NTLM one; no record of this module carries it.
inline constexpr std::uint32_t kNegotiateAuthorizationId = 0x6821BAE3;

}  // namespace netloom
