#pragma once

#include "orx/iobject.h"

namespace orx {

// Makes what a trace file sink has written durable (fsync).
class ITraceFlush : public IObject {
public:
    static constexpr iid_t interface_id = 0x3A7FDEA9;

    // eInvalidState when no file is open.
    virtual result_t Flush() = 0;

protected:
    ~ITraceFlush() = default;
};

}  // namespace orx
