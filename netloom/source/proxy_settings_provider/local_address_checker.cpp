/*
 * Decides whether a host name leads to this machine or to a network it is directly attached to.
 * The name is resolved to a list of addresses, which are tried in order until one proves local.
 * Each address is first compared with the fixed loopback and unspecified values; only when that
 * leaves the question open are the IPv4 interfaces read through a socket and compared under their
 * netmasks. The `decided` flag carries the outcome of the first step to the callers. Small owner
 * types release the address list and the socket on every way out.
 */
#include "local_address_checker.h"

#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <typeinfo>
#include <vector>

#include "orx/text_conversion.h"

namespace netloom {
namespace {

constexpr char16_t kLoopbackIpv4[] = u"loopback IPv4 address";
constexpr char16_t kLoopbackIpv6[] = u"loopback IPv6 address";
constexpr char16_t kUnspecifiedIpv6[] = u"unspecified IPv6 address";
constexpr char16_t kCannotResolve[] = u"can't resolve address";
constexpr char16_t kNotImplemented[] = u"not implemeted for current platform";

// The interface listing starts with room for this many records and doubles while it fills.
constexpr std::size_t kInitialInterfaceRoom = 10;

template <std::size_t N>
void SetReason(orx::string_t& reason, const char16_t (&text)[N])
{
    // N counts the literal's terminating null, which must not become part of the string.
    reason.assign(text, N - 1);
}

template <std::size_t N>
void AppendReason(orx::string_t& reason, const char16_t (&text)[N])
{
    reason.append(text, N - 1);
}

// Owns the list that getaddrinfo allocates, so that early returns and exceptions release it too.
// It stays null when resolving fails, and then nothing is freed.
class AddressList {
public:
    AddressList() = default;
    AddressList(const AddressList&) = delete;
    AddressList& operator=(const AddressList&) = delete;
    ~AddressList()
    {
        if (first)
            freeaddrinfo(first);
    }

    addrinfo* first = nullptr;
};

// Closes the descriptor when it goes out of scope; a negative one, from a failed socket call, is
// left alone.
class Socket {
public:
    explicit Socket(int fd) noexcept : fd_(fd) {}
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    ~Socket()
    {
        if (fd_ >= 0)
            close(fd_);
    }

    int fd() const noexcept { return fd_; }

private:
    int fd_;
};

// The records of every interface that has an IPv4 address; false when the request fails.
bool ListInterfaces(int fd, std::vector<ifreq>& records)
{
    // SIOCGIFCONF cuts the listing to the buffer without reporting an error, so a completely
    // filled buffer may be incomplete. Only spare room proves the end: ten records in room for 10
    // cause another round with 20, and the vector is then shrunk to 10.
    for (std::size_t room = kInitialInterfaceRoom;; room *= 2) {
        records.resize(room);
        ifconf request{};
        request.ifc_len = static_cast<int>(room * sizeof(ifreq));
        request.ifc_req = records.data();
        if (ioctl(fd, SIOCGIFCONF, &request) != 0)
            return false;
        const std::size_t filled = static_cast<std::size_t>(request.ifc_len) / sizeof(ifreq);
        if (filled < room) {
            records.resize(filled);
            return true;
        }
    }
}

// Serves both the address and the netmask request, because the kernel writes either answer into
// the same union of ifreq. Only the interface name goes in, so `record` stays unchanged for the
// next request. The value is in network byte order and counts only when `read` is true.
in_addr_t InterfaceValue(int fd, const ifreq& record, unsigned long request_code, bool& read)
{
    ifreq request{};
    std::memcpy(request.ifr_name, record.ifr_name, sizeof(request.ifr_name));
    read = ioctl(fd, request_code, &request) == 0;
    sockaddr_in address;
    std::memcpy(&address, &request.ifr_addr, sizeof(address));
    return address.sin_addr.s_addr;
}

}  // namespace

bool LocalAddressChecker::IsLocalAddress(const orx::string_t& host, orx::string_t& reason) const
{
    orx::string8_t name;
    // A host name that cannot be converted to the local encoding ends in an exception, not in a
    // "not local" answer.
    if (orx::Failed(orx::text::Utf16ToLocal(host.begin(), host.end(), name, 0)))
        throw std::bad_cast();
    addrinfo hints{};
    // Asks for IPv4 and IPv6 alike. Fixing the socket type and protocol keeps an address from
    // being listed once for each type.
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    AddressList answers;
    if (getaddrinfo(name.c_str(), nullptr, &hints, &answers.first) != 0) {
        SetReason(reason, kCannotResolve);
        return false;
    }
    bool decided = false;
    bool local = false;
    for (const addrinfo* entry = answers.first; entry; entry = entry->ai_next) {
        if (!entry->ai_addr) {
            AppendReason(reason, kCannotResolve);
            break;
        }
        // One local address is enough; the remaining ones are not looked at.
        if (IsLocalInterfaceAddress(*entry, reason, decided)) {
            local = true;
            break;
        }
    }
    if (!decided)
        SetReason(reason, kNotImplemented);
    return local;
}

// The result means something only when `decided` comes back true. Loopback gives true and decided,
// the unspecified IPv6 address gives false and decided, and everything else is left to the
// interface comparison.
bool LocalAddressChecker::IsLoopbackAddress(const addrinfo& entry, orx::string_t& reason,
                                            bool& decided)
{
    decided = true;
    if (entry.ai_family == AF_INET && entry.ai_addrlen >= sizeof(sockaddr_in)) {
        sockaddr_in address;
        std::memcpy(&address, entry.ai_addr, sizeof(address));
        if (address.sin_addr.s_addr == htonl(INADDR_LOOPBACK)) {
            SetReason(reason, kLoopbackIpv4);
            return true;
        }
    } else if (entry.ai_family == AF_INET6 && entry.ai_addrlen >= sizeof(sockaddr_in6)) {
        sockaddr_in6 address;
        std::memcpy(&address, entry.ai_addr, sizeof(address));
        const unsigned char* bytes = address.sin6_addr.s6_addr;
        bool leading_zeros = true;
        // The unspecified address and loopback share fifteen zero bytes and differ only in the
        // last, which is 0 for :: and 1 for ::1.
        for (int i = 0; i < 15; ++i)
            leading_zeros = leading_zeros && bytes[i] == 0;
        if (leading_zeros && bytes[15] == 0) {
            SetReason(reason, kUnspecifiedIpv6);
            return false;
        }
        if (leading_zeros && bytes[15] == 1) {
            SetReason(reason, kLoopbackIpv6);
            return true;
        }
    }
    decided = false;
    return false;
}

bool LocalAddressChecker::IsLocalInterfaceAddress(const addrinfo& entry, orx::string_t& reason,
                                                  bool& decided) const
{
    const bool loopback = IsLoopbackAddress(entry, reason, decided);
    if (decided)
        return loopback;
    // The socket is never connected; it only gives the interface requests a descriptor to work on.
    const Socket socket_fd(
        socket(entry.ai_family, entry.ai_socktype | SOCK_CLOEXEC, entry.ai_protocol));
    if (socket_fd.fd() < 0)
        return false;
    std::vector<ifreq> interfaces;
    if (!ListInterfaces(socket_fd.fd(), interfaces))
        return false;
    // The listing holds IPv4 records only, so an IPv6 address that the first step left open is not
    // local. The length check guards the copy below.
    if (entry.ai_family != AF_INET || entry.ai_addrlen < sizeof(sockaddr_in))
        return false;
    sockaddr_in host;
    std::memcpy(&host, entry.ai_addr, sizeof(host));
    for (const ifreq& record : interfaces) {
        bool address_read = false;
        bool mask_read = false;
        const in_addr_t address = InterfaceValue(socket_fd.fd(), record, SIOCGIFADDR, address_read);
        const in_addr_t mask = InterfaceValue(socket_fd.fd(), record, SIOCGIFNETMASK, mask_read);
        if (address_read && mask_read && ((address ^ host.sin_addr.s_addr) & mask) == 0)
            return true;
    }
    return false;
}

}  // namespace netloom
