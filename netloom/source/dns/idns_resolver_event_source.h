#pragma once

#include "idns_resolver_events.h"

namespace netloom {

class IDnsResolverEventSource : public orx::IObject {
public:
    static constexpr orx::iid_t interface_id = 0x6748A5B0;

    // Attaches the sink (with a reference), also a second time.
    virtual orx::result_t Advise(IDnsResolverEvents* sink) = 0;
    // Detaches the first attachment of the sink; sFalse when it is not attached.
    virtual orx::result_t Unadvise(IDnsResolverEvents* sink) = 0;

protected:
    ~IDnsResolverEventSource() = default;
};

}  // namespace netloom
