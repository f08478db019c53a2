/*
 * Translates between network byte order and the reversed order kept in IpAddress, and AddressText
 * builds on NetworkOrderBytes, so both readers turn an unknown family into an empty result.
 */
#include "zafsdk/source/ip_address.h"

#include <arpa/inet.h>

#include <algorithm>

#include "oem/helpers/ip_endpoint.h"

namespace zafsdk {

void SetIp4Address(IpAddress& address, const std::uint8_t network_order[4]) noexcept
{
    // Network bytes 10, 0, 0, 1 are stored as 1, 0, 0, 10.
    std::reverse_copy(network_order, network_order + 4, address.address);
    address.family = 4;
}

void SetIp6Address(IpAddress& address, const std::uint8_t network_order[16]) noexcept
{
    qd_sdk::Ip6Bytes bytes;
    std::copy(network_order, network_order + 16, bytes.begin());
    const qd_sdk::Ip6Bytes host_form = qd_sdk::NetworkToHostIp6(bytes);
    std::copy(host_form.begin(), host_form.end(), address.address);
    address.family = 6;
}

std::vector<std::uint8_t> NetworkOrderBytes(const IpAddress& address)
{
    const std::size_t size = address.family == 4 ? 4 : address.family == 6 ? 16 : 0;
    std::vector<std::uint8_t> bytes(size);
    std::reverse_copy(address.address, address.address + size, bytes.begin());
    return bytes;
}

std::string AddressText(const IpAddress& address)
{
    const std::vector<std::uint8_t> bytes = NetworkOrderBytes(address);
    char text[INET6_ADDRSTRLEN] = {};
    const int family = address.family == 4 ? AF_INET : AF_INET6;
    // The emptiness test must come first: an unknown family has been given AF_INET6 above, and
    // inet_ntop would read sixteen bytes from an empty vector.
    if (bytes.empty() || !inet_ntop(family, bytes.data(), text, sizeof text))
        return std::string();
    return text;
}

}  // namespace zafsdk
