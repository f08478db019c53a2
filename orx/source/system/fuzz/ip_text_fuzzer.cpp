// The address text parser over arbitrary bytes: every input parses or is refused, never read
// past its length; an address that was parsed writes to a text that fits its buffer and parses
// back to the same address.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "orx/ip_text.h"

namespace {

using orx::IpText;

bool SameV6(const orx::ipv6_endpoint_t& a, const orx::ipv6_endpoint_t& b)
{
    return std::memcmp(a.address.words, b.address.words, sizeof a.address.words) == 0 &&
           a.scope_id == b.scope_id && a.port == b.port;
}

void CheckV4(const orx::ipv4_endpoint_t& parsed)
{
    IpText text;
    orx::FormatIpv4(parsed.address.address, parsed.port, text);
    orx::ipv4_endpoint_t again;
    if (text.length >= IpText::kCapacity ||
        !orx::ParseIpv4Endpoint(text.text, text.length, again) ||
        again.address.address != parsed.address.address || again.port != parsed.port)
        std::abort();
}

void CheckV6(const orx::ipv6_endpoint_t& parsed)
{
    IpText text;
    orx::FormatIpv6(parsed.address, parsed.scope_id, parsed.port, text);
    orx::ipv6_endpoint_t again;
    if (text.length >= IpText::kCapacity ||
        !orx::ParseIpv6Endpoint(text.text, text.length, again) || !SameV6(again, parsed))
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > 0xFFFF)
        return 0;
    // A copy of exactly the input's length, so that a read past it is seen.
    char* text = static_cast<char*>(std::malloc(size ? size : 1));
    if (!text)
        return 0;
    std::memcpy(text, data, size);
    const auto length = static_cast<std::uint32_t>(size);
    orx::ipv4_endpoint_t v4;
    if (orx::ParseIpv4Endpoint(text, length, v4))
        CheckV4(v4);
    orx::ipv6_endpoint_t v6;
    if (orx::ParseIpv6Endpoint(text, length, v6))
        CheckV6(v6);
    orx::ip_endpoint_t any;
    if (orx::ParseIpEndpoint(text, length, any)) {
        if (any.family == orx::kIpFamilyV4)
            CheckV4(any.v4);
        else if (any.family == orx::kIpFamilyV6)
            CheckV6(any.v6);
    }
    std::free(text);
    return 0;
}
