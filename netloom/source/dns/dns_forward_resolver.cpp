/*
 * Turns a host name into address texts: the name is converted to the system's form and looked up,
 * and each IPv4 or IPv6 entry is written as text in the order of the answer. Texts are appended to
 * the caller's vector without clearing it. A failure midway leaves those already appended in
 * place.
 */
#include "dns_forward_resolver.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "dns_host_text.h"
#include "orx/exception_mapping.h"

namespace netloom {

namespace {

// The address of one list entry as inet_ntop writes it; entries of other families are skipped.
orx::result_t AppendAddressText(const addrinfo& entry, DnsAddressTexts& addresses)
{
    const void* address = nullptr;
    if (entry.ai_family == AF_INET)
        address = &reinterpret_cast<const sockaddr_in*>(entry.ai_addr)->sin_addr;
    else if (entry.ai_family == AF_INET6)
        address = &reinterpret_cast<const sockaddr_in6*>(entry.ai_addr)->sin6_addr;
    else
        return orx::sOk;
    // INET6_ADDRSTRLEN has room for the longest text of either family and its closing zero, so one
    // buffer serves both.
    char text[INET6_ADDRSTRLEN] = {};
    if (!inet_ntop(entry.ai_family, address, text, sizeof text))
        return SystemErrorToResult(errno);
    addresses.emplace_back(text);
    return orx::sOk;
}

}  // namespace

orx::result_t DnsForwardResolver::Resolve(const orx::string_t& host,
                                          const DnsQueryOptions* options,
                                          DnsAddressTexts& addresses)
{
    // Running out of memory for a text is a result like every other failure.
    return orx::CallGuarded([&] {
        std::string name;
        orx::result_t result = HostToSystemName(host, name);
        if (orx::Failed(result))
            return result;
        AddressList list;
        result = LookUpName(Calls(), name.c_str(), list);
        if (orx::Failed(result))
            return result;
        for (const addrinfo* entry = list.get(); entry; entry = entry->ai_next) {
            result = AppendAddressText(*entry, addresses);
            if (orx::Failed(result))
                return result;
        }
        // The limit covers the whole vector, not just this query's texts: with two old entries,
        // three new ones and a limit of 4, the last new one is cut.
        ApplyResultLimit(addresses, options ? options->maxResults : 0);
        return orx::sOk;
    });
}

}  // namespace netloom
