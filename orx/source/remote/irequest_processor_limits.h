#pragma once

#include "orx/iobject.h"
#include "request_processor.h"

namespace orx {

// The limits of the request processor behind a connection.
class IRequestProcessorLimits : public IObject {
public:
    static constexpr iid_t interface_id = 0x87B88C4D;

    // eInvalidArg for null limits.
    virtual result_t SetLimits(const ProcessorLimits* limits) = 0;
    virtual result_t GetLimits(ProcessorLimits* out) = 0;

protected:
    ~IRequestProcessorLimits() = default;
};

}  // namespace orx
