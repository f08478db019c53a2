// Plain functions over network addresses and host names: the dotted IPv4 parse that the IP
// request parser validates client addresses with, reverse-lookup names, network comparison,
// host-name syntax and formatting. None of them raises; refusals are their results.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ZUtils/zaf_allocator.h"

namespace repscope {

// An IPv4 address in network order, then the number of its host bits (the low-order bits that
// do not belong to the network).
constexpr std::size_t kIpv4NetworkRecordSize = 5;
// What the reverse names take with their terminator: "255.255.255.255." + "in-addr.arpa", and
// 32 nibbles with their dots + "ip6.arpa".
constexpr std::size_t kIpv4ReverseNameSize = 29;
constexpr std::size_t kIpv6ReverseNameSize = 73;
// The smallest buffer ipv4_format writes into.
constexpr std::size_t kIpv4TextSize = 16;
// The longest int_to_text result: a sign, 32 binary digits, the terminator.
constexpr std::size_t kIntTextSize = 34;

struct TimeStampPair {
    std::int32_t seconds;
    std::int32_t microseconds;
};

// 1 when the text is a dotted IPv4 address (shorter than 16 characters, four decimal numbers of
// at most 255; blanks before a number and anything after the fourth are allowed, a sign is not),
// the octets then written to `out` in text order when it is given; else 0 with `out` unchanged.
int ipv4_parse(const char* text, std::uint8_t* out);

// "d.c.b.a.in-addr.arpa" / the RFC 3596 nibble name in ip6.arpa, allocated through the
// allocator (the caller frees it there); null when the allocation fails.
char* ipv4_reverse_name(const std::uint8_t* address, const ZafAllocator* allocator);
char* ipv6_reverse_name(const std::uint8_t* address, const ZafAllocator* allocator);

// 1 when both addresses lie in one network of the larger host-bit count; 32 host bits or more
// hold every address.
int ipv4_network_equal(const std::uint8_t* first, const std::uint8_t* second);
int ipv4_network_is_empty(const std::uint8_t* record);
int ipv6_equal(const std::uint8_t* first, const std::uint8_t* second);
int ipv6_is_unspecified(const std::uint8_t* address);

// The first byte most significant.
std::uint32_t ipv4_from_bytes(const std::uint8_t* bytes);
// The value most significant byte first, then a host-bit count of 0.
void ipv4_to_network_record(std::uint8_t* out, std::uint32_t address);
// The first byte least significant.
std::uint32_t u32_from_bytes(const std::uint8_t* bytes);

// 1 when every byte is white space (an empty range, or a negative length, included).
int is_blank(const void* bytes, std::int32_t length);

// Host-name syntax: 5 to 255 characters of letters, digits, hyphens and dots; labels not empty,
// not starting with a hyphen, and, but for the last one, not ending with one. A length of 0
// measures the text.
int hostname_is_valid(const char* text, std::size_t length);

// out (when given) = later - earlier, the microseconds in [0, 1000000) for normalised inputs;
// returns the microseconds.
std::int32_t time_difference(const TimeStampPair& earlier, const TimeStampPair& later, TimeStampPair* out);

// "%d.%d.%d.%d" of the address with its least significant byte first. Writes only into a buffer
// of at least kIpv4TextSize bytes; returns the characters written (0 when nothing was).
int ipv4_format(std::uint32_t address, char* buffer, std::size_t size);

// The value in the base (2 to 36, lower-case digits, a minus sign for a negative value) into a
// buffer of at least kIntTextSize bytes; another base gives the empty text. Returns the buffer.
char* int_to_text(std::int32_t value, char* buffer, int base);

}  // namespace repscope
