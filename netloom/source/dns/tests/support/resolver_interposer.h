// A stand-in for the system resolver: getaddrinfo, freeaddrinfo and getnameinfo answered from a
// table that the test writes, with what they were asked. Resolvers made as the Interposed classes
// below call it instead of the C library; nothing reaches a DNS server.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "dns_forward_resolver.h"
#include "dns_reverse_resolver.h"
#include "system_resolver_calls.h"

namespace dns_test {

struct ScriptedAddress {
    int family;  // AF_INET or AF_INET6 (another value: a record of that family)
    std::string text;
};

// The answer for one name: a getaddrinfo error (with the errno it leaves), or address records,
// the first of which carries the canonical name when one is given.
struct ScriptedLookup {
    int error = 0;
    int error_number = 0;
    std::vector<ScriptedAddress> addresses;
    std::string canonical;
};

inline ScriptedLookup Found(std::vector<ScriptedAddress> addresses, std::string canonical = "")
{
    ScriptedLookup lookup;
    lookup.addresses = std::move(addresses);
    lookup.canonical = std::move(canonical);
    return lookup;
}

inline ScriptedLookup Failing(int error, int error_number = 0)
{
    ScriptedLookup lookup;
    lookup.error = error;
    lookup.error_number = error_number;
    return lookup;
}

// The answer for one address: a getnameinfo error, or the registered name.
struct ScriptedPointer {
    int error = 0;
    int error_number = 0;
    std::string name;
};

// What getnameinfo was given.
struct PointerQuery {
    int family;
    std::string address;  // as inet_ntop writes it
    socklen_t length;
    socklen_t host_room;
    bool asked_service;
    int flags;
};

class ResolverInterposer {
public:
    // The one table, emptied by Reset.
    static ResolverInterposer& Instance();
    static const netloom::SystemResolverCalls& Calls();

    void Reset();
    // Names without an entry answer EAI_NONAME.
    void SetLookup(const std::string& name, ScriptedLookup lookup);
    void SetPointer(const std::string& address, ScriptedPointer pointer);

    // The names getaddrinfo was asked, in order (bytes as given).
    std::vector<std::string> asked_names() const;
    std::vector<PointerQuery> pointer_queries() const;
    // The hints and the service of the last getaddrinfo call.
    addrinfo last_hints() const;
    bool last_call_had_service() const;
    // Lists handed out and not yet freed.
    int open_lists() const;

private:
    static int GetAddressInfo(const char* node, const char* service, const addrinfo* hints,
                              addrinfo** list);
    static void FreeAddressInfo(addrinfo* list);
    static int GetNameInfo(const sockaddr* address, socklen_t length, char* host,
                           socklen_t host_room, char* service, socklen_t service_room, int flags);

    mutable std::mutex mutex_;
    std::map<std::string, ScriptedLookup> lookups_;
    std::map<std::string, ScriptedPointer> pointers_;
    std::vector<std::string> asked_names_;
    std::vector<PointerQuery> pointer_queries_;
    addrinfo last_hints_{};
    bool last_call_had_service_ = false;
    int open_lists_ = 0;
};

// The resolvers of the module over the stand-in.
class InterposedForwardResolver : public netloom::DnsForwardResolver {
protected:
    using DnsForwardResolver::DnsForwardResolver;
    ~InterposedForwardResolver() = default;
    const netloom::SystemResolverCalls& Calls() const override
    {
        return ResolverInterposer::Calls();
    }
};

class InterposedReverseResolver : public netloom::DnsReverseResolver {
protected:
    using DnsReverseResolver::DnsReverseResolver;
    ~InterposedReverseResolver() = default;
    const netloom::SystemResolverCalls& Calls() const override
    {
        return ResolverInterposer::Calls();
    }
};

}  // namespace dns_test
