/*
 * Turns an IPv6 address, an optional scope and an optional port into text inside a caller's
 * buffer. Address bytes are held in reversed order and are turned back before inet_ntop sees them.
 * Scope 0 and port 0 mean absent, and brackets appear only with a port. Each part is checked
 * against the room left, and a failure may leave partial text behind.
 */
#include "oem/helpers/ip_endpoint.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace qd_sdk {

// Reversing all 16 bytes is its own inverse, so the same function converts in both directions.
Ip6Bytes NetworkToHostIp6(const Ip6Bytes& bytes) noexcept
{
    Ip6Bytes reversed;
    std::reverse_copy(bytes.begin(), bytes.end(), reversed.begin());
    return reversed;
}

namespace ip_endpoint {
namespace {

// snprintf into the room left; false when the text was cut.
template <class Value>
bool AppendFormatted(char* text, std::size_t room, const char* format, Value value)
{
    const int written = std::snprintf(text, room, format, value);
    // snprintf returns the length the full text needs without its terminator, so a result equal to
    // room already means a cut.
    return written >= 0 && static_cast<std::size_t>(written) < room;
}

}  // namespace

orx::result_t ToString(const Ip6Bytes& host_form, std::uint32_t scope_id, std::uint16_t port,
                       char (&text)[kTextSize]) noexcept
{
    return ToStringInBuffer(host_form, scope_id, port, text, kTextSize);
}

// The address ::1 with scope 2 and port 443 grows from "[" to "[::1", "[::1%2" and "[::1%2]:443";
// with port 0 it is "::1%2".
orx::result_t ToStringInBuffer(const Ip6Bytes& host_form, std::uint32_t scope_id,
                               std::uint16_t port, char* text, std::size_t size) noexcept
{
    if (size == 0)
        return orx::eUnspecifiedError;
    text[0] = 0;
    std::size_t start = 0;
    if (port != 0) {
        if (size < 2)
            return orx::eUnspecifiedError;
        text[0] = '[';
        text[1] = 0;
        start = 1;
    }
    const Ip6Bytes network = NetworkToHostIp6(host_form);
    if (!inet_ntop(AF_INET6, network.data(), text + start, static_cast<socklen_t>(size - start)))
        return orx::eUnspecifiedError;

    std::size_t length = std::strlen(text);
    if (scope_id != 0) {
        if (!AppendFormatted(text + length, size - length, "%%%u", scope_id))
            return orx::eUnspecifiedError;
        length = std::strlen(text);
    }
    if (port == 0)
        return orx::sOk;
    // The closing bracket and a terminator need two bytes.
    if (size - length < 2)
        return orx::eUnspecifiedError;
    text[length] = ']';
    text[length + 1] = 0;
    // The bracket took one byte, so the room is one less than size - length.
    if (!AppendFormatted(text + length + 1, size - 1 - length, ":%hu", port))
        return orx::eUnspecifiedError;
    return orx::sOk;
}

}  // namespace ip_endpoint
}  // namespace qd_sdk
