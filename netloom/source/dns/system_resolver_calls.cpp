/*
 * Binds the table of resolver functions to the C library and turns their failures into result
 * codes. LookUpName calls getaddrinfo through the table it is given, passes a failure together
 * with errno to ResolverErrorToResult, and wraps a success in a list that the same table later
 * frees.
 */
#include "system_resolver_calls.h"

#include <cerrno>

namespace netloom {

namespace {

const SystemResolverCalls kSystemResolverCalls{&::getaddrinfo, &::freeaddrinfo, &::getnameinfo};

}  // namespace

const SystemResolverCalls& SystemResolver()
{
    return kSystemResolverCalls;
}

orx::result_t SystemErrorToResult(int error_number)
{
    const orx::result_t result = orx::ErrnoToResult(error_number);
    // The caller's operation has failed, so a number that maps to a success code must still come
    // out as a failure.
    return orx::Failed(result) ? result : orx::eUnspecifiedError;
}

orx::result_t ResolverErrorToResult(int error, int error_number)
{
    // errno says something about the failure only with EAI_SYSTEM; with other errors it may be
    // left over from an earlier call.
    return error == EAI_SYSTEM ? SystemErrorToResult(error_number) : orx::eUnspecifiedError;
}

orx::result_t LookUpName(const SystemResolverCalls& calls, const char* name, AddressList& list)
{
    addrinfo hints{};
    hints.ai_flags = AI_CANONNAME;
    hints.ai_family = AF_UNSPEC;
    // Without a socket type getaddrinfo may list the same address once for each type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int error = calls.getaddrinfo(name, nullptr, &hints, &found);
    if (error != 0)
        return ResolverErrorToResult(error, errno);
    // Assigned only on success: after a failure the caller's list is unchanged.
    list = AddressList(found, AddressListRelease(&calls));
    return orx::sOk;
}

}  // namespace netloom
