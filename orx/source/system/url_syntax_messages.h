// Messages of UrlSyntaxError that the URL parser and the URL composer share; callers and tests
// match them as they stand.
#pragma once

namespace orx::network::messages {

inline constexpr const char* kPasswordWithoutUser =
    "URL string can not contain password without a user name";
inline constexpr const char* kPortWithoutHost =
    "URL string can not contain port without a host name or address";

}  // namespace orx::network::messages
