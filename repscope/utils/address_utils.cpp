/*
 * Parses, compares and formats network addresses and checks host names and blank text, with plain
 * functions that share no state. Byte order links several of them: ipv4_from_bytes takes the first
 * byte as most significant and ipv4_network_equal shifts its result, while ipv4_format prints the
 * least significant byte first and so fits values from u32_from_bytes. The reverse-name functions
 * allocate their result and leave the freeing to the caller.
 */
#include "utils/address_utils.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace repscope {

namespace {

constexpr std::size_t kIpv4Size = 4;
constexpr std::size_t kIpv6Size = 16;
constexpr unsigned kMaxOctet = 255;
// Four three-digit numbers and three dots. When all four numbers are present the limit also leaves
// at most nine digits for one of them, 15 less three dots and three single digits, and 999999999
// still fits an unsigned.
constexpr std::size_t kMaxIpv4TextLength = 15;
constexpr std::size_t kMinHostnameLength = 5;
constexpr std::size_t kMaxHostnameLength = 255;
constexpr std::int32_t kMicrosecondsPerSecond = 1000000;
constexpr std::uint32_t kIpv4Bits = 32;

bool IsSpace(char c)
{
    // The cast matters: std::isspace is undefined for negative values other than EOF, and a plain
    // char of 0x80 or more can be negative.
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool IsLetterOrDigit(char c)
{
    return IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

}  // namespace

int ipv4_parse(const char* text, std::uint8_t* out)
{
    if (!text || std::strlen(text) > kMaxIpv4TextLength)
        return 0;
    unsigned numbers[kIpv4Size] = {};
    int starts[kIpv4Size] = {};
    // %n stores the number of characters consumed so far and is not counted in the result, hence 4
    // for success. It comes before the blanks that %u skips: for "1. 2. 3. 4" starts becomes 0, 2,
    // 5 and 8.
    if (std::sscanf(text, "%n%u.%n%u.%n%u.%n%u", &starts[0], &numbers[0], &starts[1], &numbers[1],
                    &starts[2], &numbers[2], &starts[3], &numbers[3]) != static_cast<int>(kIpv4Size))
        return 0;
    for (std::size_t i = 0; i < kIpv4Size; ++i) {
        // The decimal scan takes a sign too ("-0" reads as 0): every number must begin with a digit.
        const char* number = text + starts[i];
        while (IsSpace(*number))
            ++number;
        if (!IsDigit(*number) || numbers[i] > kMaxOctet)
            return 0;
    }
    // Reached only after all four numbers have passed, which keeps out unchanged on a refusal.
    if (out) {
        for (std::size_t i = 0; i < kIpv4Size; ++i)
            out[i] = static_cast<std::uint8_t>(numbers[i]);
    }
    return 1;
}

char* ipv4_reverse_name(const std::uint8_t* address, const ZafAllocator* allocator)
{
    if (!address)
        return nullptr;
    auto* name = static_cast<char*>(zaf_allocator_malloc(allocator, kIpv4ReverseNameSize));
    if (!name)
        return nullptr;
    std::snprintf(name, kIpv4ReverseNameSize, "%d.%d.%d.%d.in-addr.arpa", address[3], address[2], address[1],
                  address[0]);
    return name;
}

char* ipv6_reverse_name(const std::uint8_t* address, const ZafAllocator* allocator)
{
    if (!address)
        return nullptr;
    auto* name = static_cast<char*>(zaf_allocator_malloc(allocator, kIpv6ReverseNameSize));
    if (!name)
        return nullptr;
    char* at = name;
    // The test comes before the decrement, so the body sees 15 down to 0 and the unsigned index
    // does not wrap inside it.
    for (std::size_t i = kIpv6Size; i-- > 0;) {
        // Low nibble first: 0xcd becomes "d.c.". The size of 5 covers four characters and a
        // terminator, which the next write replaces because the pointer moves by 4.
        std::snprintf(at, 5, "%.1x.%.1x.", address[i] & 0x0F, address[i] >> 4);
        at += 4;
    }
    // Sixteen rounds leave 64 characters; the 9 bytes copied here include the terminator and fill
    // the block of 73.
    std::memcpy(at, "ip6.arpa", sizeof "ip6.arpa");
    return name;
}

int ipv4_network_equal(const std::uint8_t* first, const std::uint8_t* second)
{
    if (!first || !second)
        return 0;
    const std::uint32_t host_bits = first[kIpv4Size] > second[kIpv4Size] ? first[kIpv4Size] : second[kIpv4Size];
    // A network of 32 host bits or more holds every address.
    if (host_bits >= kIpv4Bits)
        return 1;
    return (ipv4_from_bytes(first) >> host_bits) == (ipv4_from_bytes(second) >> host_bits) ? 1 : 0;
}

int ipv4_network_is_empty(const std::uint8_t* record)
{
    static constexpr std::uint8_t kEmpty[kIpv4NetworkRecordSize] = {};
    return record && std::memcmp(record, kEmpty, kIpv4NetworkRecordSize) == 0 ? 1 : 0;
}

int ipv6_equal(const std::uint8_t* first, const std::uint8_t* second)
{
    return first && second && std::memcmp(first, second, kIpv6Size) == 0 ? 1 : 0;
}

int ipv6_is_unspecified(const std::uint8_t* address)
{
    static constexpr std::uint8_t kUnspecified[kIpv6Size] = {};
    return ipv6_equal(address, kUnspecified);
}

std::uint32_t ipv4_from_bytes(const std::uint8_t* bytes)
{
    // Each byte is widened before its shift, because a byte of 128 or more promoted to int would
    // not fit after a shift by 24. The bytes 192, 0, 2, 1 give 0xC0000201.
    return std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 | std::uint32_t{bytes[2]} << 8 | bytes[3];
}

void ipv4_to_network_record(std::uint8_t* out, std::uint32_t address)
{
    out[0] = static_cast<std::uint8_t>(address >> 24);
    out[1] = static_cast<std::uint8_t>(address >> 16);
    out[2] = static_cast<std::uint8_t>(address >> 8);
    out[3] = static_cast<std::uint8_t>(address);
    out[4] = 0;
}

std::uint32_t u32_from_bytes(const std::uint8_t* bytes)
{
    return std::uint32_t{bytes[3]} << 24 | std::uint32_t{bytes[2]} << 16 | std::uint32_t{bytes[1]} << 8 | bytes[0];
}

int is_blank(const void* bytes, std::int32_t length)
{
    const auto* text = static_cast<const char*>(bytes);
    if (!text)
        return length > 0 ? 0 : 1;
    for (std::int32_t i = 0; i < length; ++i) {
        if (!IsSpace(text[i]))
            return 0;
    }
    return 1;
}

int hostname_is_valid(const char* text, std::size_t length)
{
    if (!text)
        return 0;
    if (length == 0)
        length = std::strlen(text);
    if (length < kMinHostnameLength || length > kMaxHostnameLength)
        return 0;
    // Counts the characters of the current label. It is 0 at the start and after a dot, which is
    // how a leading hyphen, two dots in a row and a final dot are refused.
    std::size_t label_length = 0;
    char last = '\0';
    for (std::size_t i = 0; i < length; ++i) {
        const char c = text[i];
        if (IsLetterOrDigit(c)) {
            ++label_length;
        } else if (c == '-') {
            if (label_length == 0)
                return 0;
            ++label_length;
        } else if (c == '.') {
            if (label_length == 0 || last == '-')
                return 0;
            label_length = 0;
        } else {
            return 0;
        }
        last = c;
    }
    // The last label may end with a hyphen.
    return label_length > 0 ? 1 : 0;
}

std::int32_t time_difference(const TimeStampPair& earlier, const TimeStampPair& later, TimeStampPair* out)
{
    // In 64 bits, so that far-apart stamps wrap instead of overflowing.
    std::int64_t seconds = std::int64_t{later.seconds} - earlier.seconds;
    std::int64_t microseconds = std::int64_t{later.microseconds} - earlier.microseconds;
    // Borrows one second: from {5, 900000} to {7, 100000} the raw result is 2 and -800000, which
    // becomes 1 and 200000. One borrow is enough only while both inputs keep their microseconds
    // within 0 to 999999.
    if (microseconds < 0) {
        microseconds += kMicrosecondsPerSecond;
        --seconds;
    }
    // The step through std::uint32_t keeps the low 32 bits, so a difference of 4294967295 seconds
    // becomes -1.
    const TimeStampPair difference = {static_cast<std::int32_t>(static_cast<std::uint32_t>(seconds)),
                                      static_cast<std::int32_t>(static_cast<std::uint32_t>(microseconds))};
    if (out)
        *out = difference;
    return difference.microseconds;
}

int ipv4_format(std::uint32_t address, char* buffer, std::size_t size)
{
    if (!buffer || size < kIpv4TextSize)
        return 0;
    return std::snprintf(buffer, size, "%d.%d.%d.%d", static_cast<int>(address & 0xFF),
                         static_cast<int>((address >> 8) & 0xFF), static_cast<int>((address >> 16) & 0xFF),
                         static_cast<int>(address >> 24));
}

char* int_to_text(std::int32_t value, char* buffer, int base)
{
    if (!buffer)
        return nullptr;
    if (base < 2 || base > 36) {
        buffer[0] = '\0';
        return buffer;
    }
    // Mirrored around '0' so that negative remainders index it directly: the most negative value
    // needs no negation.
    static constexpr char kDigits[] = "zyxwvutsrqponmlkjihgfedcba9876543210123456789abcdefghijklmnopqrstuvwxyz";
    // Index of '0', after 26 letters and the digits 9 to 1. A remainder takes the sign of the
    // value: -255 in base 16 gives -15 twice, and index 20 is 'f', as is index 50 for +15.
    constexpr int kZero = 35;
    char* end = buffer;
    std::int32_t rest = value;
    // The body runs before the test, so that 0 yields one digit and not an empty text.
    do {
        *end++ = kDigits[kZero + rest % base];
        rest /= base;
    } while (rest != 0);
    if (value < 0)
        *end++ = '-';
    *end = '\0';
    // The digits were produced lowest first and the sign last, so "ff-" is turned round into
    // "-ff"; the first decrement steps back from the terminator, which stays in place.
    for (char* front = buffer; front < --end; ++front) {
        const char swapped = *front;
        *front = *end;
        *end = swapped;
    }
    return buffer;
}

}  // namespace repscope
