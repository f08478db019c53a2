// Whether a host, given as a name or as address text, is this machine or lies in the IPv4
// network of one of its interfaces, with a short reason. Only a true answer's reason is shown
// anywhere. The checker keeps no state besides its tracer reference: its tests may run on any
// thread, on several at once.
#pragma once

#include <netdb.h>

#include "orx/basic_string.h"
#include "orx/itracer.h"
#include "orx/objptr.h"

namespace netloom {

class LocalAddressChecker {
public:
    explicit LocalAddressChecker(orx::ITracer* tracer) : tracer_(tracer) {}

    // Resolves `host` and tests its answers in order; the first local one makes it local.
    // `reason` is set (replaced) to one of the reason texts. Throws std::bad_cast when the host
    // cannot be converted to the current locale and std::bad_alloc when memory runs out.
    bool IsLocalAddress(const orx::string_t& host, orx::string_t& reason) const;

    // One resolved address: the loopback rules, then the IPv4 networks of the interfaces.
    // `decided` tells whether `reason` now describes this address.
    bool IsLocalInterfaceAddress(const addrinfo& entry, orx::string_t& reason,
                                 bool& decided) const;
    // 127.0.0.1 and ::1 are local, :: is not; `decided` is false for every other address.
    static bool IsLoopbackAddress(const addrinfo& entry, orx::string_t& reason, bool& decided);

private:
    orx::objptr_t<orx::ITracer> tracer_;
};

}  // namespace netloom
