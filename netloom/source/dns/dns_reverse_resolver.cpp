/*
 * Finds the host names of an address text and accepts them only if the registered name leads back
 * to that address. The text becomes a socket address, getnameinfo gives its name, and that name is
 * looked up forward; the query fails if the answer lacks the address. What the caller gets,
 * appended to its vector, are the canonical names of the forward answer, not the registered name
 * itself.
 */
#include "dns_reverse_resolver.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cerrno>
#include <cstring>

#include "dns_host_text.h"
#include "orx/exception_mapping.h"

namespace netloom {

namespace {

// The queried address as a socket address of its family.
struct QueriedAddress {
    sockaddr_storage storage{};
    socklen_t length = 0;

    int family() const { return storage.ss_family; }
    const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&storage); }
};

// IPv4 first, then IPv6; false for text that is neither.
bool ParseAddressText(const orx::string8_t& text, QueriedAddress& out)
{
    auto* v4 = reinterpret_cast<sockaddr_in*>(&out.storage);
    if (inet_pton(AF_INET, text.c_str(), &v4->sin_addr) == 1) {
        // Family and length are set only after a successful parse, so a failed one does not leave
        // a half-described address.
        v4->sin_family = AF_INET;
        out.length = sizeof(sockaddr_in);
        return true;
    }
    // Clears anything the IPv4 attempt left, so that the port, flow and scope fields of the IPv6
    // form are zero.
    out.storage = sockaddr_storage{};
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&out.storage);
    if (inet_pton(AF_INET6, text.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        out.length = sizeof(sockaddr_in6);
        return true;
    }
    return false;
}

// Whether a forward answer holds the queried address.
bool ListHoldsAddress(const addrinfo* list, const QueriedAddress& queried)
{
    for (const addrinfo* entry = list; entry; entry = entry->ai_next) {
        // The families must agree before the bytes are compared, so an IPv4-mapped IPv6 address
        // does not match its plain IPv4 form. Ports are not compared.
        if (entry->ai_family != queried.family() || !entry->ai_addr)
            continue;
        if (queried.family() == AF_INET) {
            const auto* a = reinterpret_cast<const sockaddr_in*>(entry->ai_addr);
            const auto* b = reinterpret_cast<const sockaddr_in*>(queried.get());
            if (std::memcmp(&a->sin_addr, &b->sin_addr, sizeof a->sin_addr) == 0)
                return true;
        } else {
            const auto* a = reinterpret_cast<const sockaddr_in6*>(entry->ai_addr);
            const auto* b = reinterpret_cast<const sockaddr_in6*>(queried.get());
            if (std::memcmp(&a->sin6_addr, &b->sin6_addr, sizeof a->sin6_addr) == 0)
                return true;
        }
    }
    return false;
}

constexpr socklen_t kHostNameRoom = 256;

}  // namespace

orx::result_t DnsReverseResolver::ReverseLookup(const orx::string8_t& address,
                                                const DnsQueryOptions* options,
                                                DnsHostNames& names)
{
    return orx::CallGuarded([&] {
        // The system would read only the text before a zero.
        if (address.view().find('\0') != std::string_view::npos)
            return orx::eInvalidArg;
        QueriedAddress queried;
        if (!ParseAddressText(address, queried))
            return orx::eUnspecifiedError;
        const SystemResolverCalls& calls = Calls();
        char registered[kHostNameRoom] = {};
        // NI_NAMEREQD makes an address without a name an error. Without it getnameinfo would
        // return the numeric text, which resolves to itself and would pass the check below.
        const int error = calls.getnameinfo(queried.get(), queried.length, registered,
                                            kHostNameRoom, nullptr, 0, NI_NAMEREQD);
        // errno is read straight after the call, before another call can change it; getnameinfo
        // uses it to explain EAI_SYSTEM.
        if (error != 0)
            return ResolverErrorToResult(error, errno);
        AddressList list;
        orx::result_t result = LookUpName(calls, registered, list);
        if (orx::Failed(result))
            return result;
        if (!ListHoldsAddress(list.get(), queried))
            return orx::eUnspecifiedError;
        for (const addrinfo* entry = list.get(); entry; entry = entry->ai_next) {
            // getaddrinfo puts the canonical name on the first entry, so an answer with three
            // addresses normally adds one name. An answer with none still ends in success and adds
            // nothing.
            if (!entry->ai_canonname)
                continue;
            result = AppendHostFromSystemName(entry->ai_canonname, names);
            if (orx::Failed(result))
                return result;
        }
        // Names that were in the vector before the query count towards the limit too.
        ApplyResultLimit(names, options ? options->maxResults : 0);
        return orx::sOk;
    });
}

}  // namespace netloom
