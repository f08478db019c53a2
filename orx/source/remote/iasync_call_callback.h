#pragma once

#include <cstdint>

#include "orx/iobject.h"
#include "orx/vector_fwd.h"

namespace orx {

// Receives the outcome of one asynchronous call of a transport connection.
class IAsyncCallCallback : public IObject {
public:
    static constexpr iid_t interface_id = 0x86FE176D;

    // Once per call: the reply bytes (empty for a failure) or the failure.
    virtual result_t OnCallCompleted(std::uint32_t call_number_low, std::uint32_t call_number_high,
                                     result_t result, vector_t<std::uint8_t>* reply) = 0;

protected:
    ~IAsyncCallCallback() = default;
};

}  // namespace orx
