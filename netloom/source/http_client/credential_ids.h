// The kinds of credential record by which requests and proxies tell Basic from NTLM: the
// serialization ids of the records' descriptors.
#pragma once

#include <cstdint>

#include "netloom/http_records.h"

namespace netloom {

inline constexpr std::uint32_t kBasicAuthorizationId =
    orx::MetaInfoTraits<HttpProxyBasicAuthorization>::kId;
inline constexpr std::uint32_t kNtlmAuthorizationId =
    orx::MetaInfoTraits<HttpProxyNtlmAuthorization>::kId;
// A Negotiate record laid out as the NTLM one; no record of this module carries it.
inline constexpr std::uint32_t kNegotiateAuthorizationId = 0x6821BAE3;

// The user as NTLM names it: "DOMAIN\user", or the user alone without a domain.
inline orx::string_t NtlmUserText(const HttpProxyNtlmAuthorization& credentials)
{
    orx::string_t user = credentials.DomainName;
    if (!user.empty())
        user.push_back(u'\\');
    user.append(credentials.UserName);
    return user;
}

}  // namespace netloom
