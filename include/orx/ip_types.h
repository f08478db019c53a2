// Network-address value types that any serialisable record may hold as fields. Each is
// described by a descriptor with one self field and a hook, so the serializers never look
// inside: the storage serializer stores the value's text under "value", the binary serializer
// its little-endian bytes. All words are host-order integers.
#pragma once

#include <cstdint>

namespace orx {

// The first octet of the dotted form is the most significant byte.
struct ipv4_t {
    std::uint32_t address = 0;
};

// words[0] is the least significant word; the eight groups of the text form, first to last, are
// the high and low halves of words[3], words[2], words[1], words[0].
struct ipv6_t {
    std::uint32_t words[4] = {};
};

enum IpFamily : std::uint32_t {
    kIpFamilyNone = 0,
    kIpFamilyV4 = 4,
    kIpFamilyV6 = 6,
};

// Only the member that the family selects is meaningful; default construction sets the family
// to none and leaves the address area as it was.
struct ip_t {
    ip_t() noexcept {}

    union {
        ipv4_t v4;
        ipv6_t v6;
    };
    std::uint32_t family = kIpFamilyNone;
};

// A port of 0 means none.
struct ipv4_endpoint_t {
    ipv4_t address;
    std::uint16_t port = 0;
};

// A scope id or port of 0 means none.
struct ipv6_endpoint_t {
    ipv6_t address;
    std::uint32_t scope_id = 0;
    std::uint16_t port = 0;
};

struct ip_endpoint_t {
    ip_endpoint_t() noexcept {}

    union {
        ipv4_endpoint_t v4;
        ipv6_endpoint_t v6;
    };
    std::uint32_t family = kIpFamilyNone;
};

#if defined(__i386__)
static_assert(sizeof(ipv4_t) == 4);
static_assert(sizeof(ipv6_t) == 16);
static_assert(sizeof(ip_t) == 20);
static_assert(sizeof(ipv4_endpoint_t) == 8);
static_assert(sizeof(ipv6_endpoint_t) == 24);
static_assert(sizeof(ip_endpoint_t) == 28);
#endif

}  // namespace orx
