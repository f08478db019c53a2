// The system resolver as the DNS resolvers call it: the C library's functions behind a table
// that tests can replace, and the lookup that both directions make.
#pragma once

#include <netdb.h>
#include <sys/socket.h>

#include <memory>

#include "orx/result_codes.h"

namespace netloom {

struct SystemResolverCalls {
    int (*getaddrinfo)(const char* node, const char* service, const addrinfo* hints,
                       addrinfo** list);
    void (*freeaddrinfo)(addrinfo* list);
    int (*getnameinfo)(const sockaddr* address, socklen_t length, char* host,
                       socklen_t host_length, char* service, socklen_t service_length,
                       int flags);
};

// The C library's.
const SystemResolverCalls& SystemResolver();

// An address list of getaddrinfo, freed through the table it came from.
class AddressListRelease {
public:
    explicit AddressListRelease(const SystemResolverCalls* calls = nullptr) : calls_(calls) {}
    void operator()(addrinfo* list) const { calls_->freeaddrinfo(list); }

private:
    const SystemResolverCalls* calls_;
};
using AddressList = std::unique_ptr<addrinfo, AddressListRelease>;

// The code of a failed system call: errno through the errno table, eUnspecifiedError when errno
// names no failure.
orx::result_t SystemErrorToResult(int error_number);

// The code of a failed getaddrinfo or getnameinfo: a system error's errno as above, every other
// error eUnspecifiedError.
orx::result_t ResolverErrorToResult(int error, int error_number);

// getaddrinfo of `name` for stream sockets of any family, asking for the canonical name.
orx::result_t LookUpName(const SystemResolverCalls& calls, const char* name, AddressList& list);

}  // namespace netloom
