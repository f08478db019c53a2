/*
 * Adapts the framework's IPv6 text reader and writer to the URL parser's ranges, optional results
 * and fixed buffers. Each function works through a local framework object, so the reader's outputs
 * are written only after the whole text has parsed.
 */
#include "netloom/source/url_normalizer/ipv6_literal.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "orx/ip_text.h"

namespace UrlNorm {

static_assert(kIpv6TextBufferSize == orx::IpText::kCapacity);

orx::result_t ParseIpv6Literal(const char* begin, const char* end, Ipv6Address& address,
                               std::uint32_t* zone, std::uint16_t* port)
{
    if (!begin || end < begin)
        return orx::eUnspecifiedError;
    // The text ends at its first zero byte, which the caller puts inside the range.
    constexpr std::size_t kLongest = std::numeric_limits<std::uint32_t>::max();
    // The clamp comes before the cast, as a range of 2^32 + 5 characters would otherwise turn into
    // a length of 5.
    const auto length = static_cast<std::uint32_t>(
        std::min(static_cast<std::size_t>(end - begin), kLongest));
    orx::ipv6_endpoint_t endpoint;
    if (!orx::ParseIpv6Endpoint(begin, length, endpoint))
        return orx::eUnspecifiedError;
    address = endpoint.address;
    if (zone)
        *zone = endpoint.scope_id;
    if (port)
        *port = endpoint.port;
    return orx::sOk;
}

std::uint32_t FormatIpv6(const Ipv6Address& address, char (&buffer)[kIpv6TextBufferSize])
{
    orx::IpText text;
    orx::FormatIpv6(address, 0, 0, text);
    std::memcpy(buffer, text.text, text.length + 1);
    return text.length;
}

}  // namespace UrlNorm
