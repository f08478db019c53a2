// One lookup of the host resolver, over a replaceable pair of resolver functions.
#pragma once

#include <netdb.h>

#include "namewire/ihost_resolver.h"
#include "orx/itracer.h"

namespace namewire {

// The system resolver's getaddrinfo and freeaddrinfo, or stand-ins with their contracts.
struct AddressLookup {
    int (*get)(const char* node, const char* service, const addrinfo* hints, addrinfo** list);
    void (*release)(addrinfo* list);
};

// getaddrinfo and freeaddrinfo of the C library.
const AddressLookup& SystemAddressLookup();

// Looks `host` up (any family, stream sockets over TCP), appends the text of each address
// record in list order and removes the texts of `out` equal to an earlier one. A failed lookup
// is traced at level 300 with its code and gives eUnspecifiedError, or for a system error its
// errno's code (eUnspecifiedError when errno holds no failure); `out` is then left alone.
// Throws std::bad_alloc when a text cannot be stored; the address list is released in every
// case.
orx::result_t ResolveWorker(const orx::string8_t& host, AddressTexts& out, orx::ITracer* tracer,
                            const AddressLookup& lookup);

}  // namespace namewire
