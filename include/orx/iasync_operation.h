#pragma once

#include <cstdint>

#include "orx/iobject.h"

namespace orx {

// The handle of one submitted task. The task is over once it ran or was cancelled; every
// waiter is released then, and later waits return at once.
class IAsyncOperation : public IObject {
public:
    static constexpr iid_t interface_id = 0xEF80CE2C;

    // Blocks until the task is over.
    virtual result_t Wait() = 0;
    // As Wait, for at most `milliseconds`; eOperationTimeout when the task is not over by then.
    virtual result_t WaitFor(std::uint32_t milliseconds) = 0;
    // Withdraws a task that no worker has taken yet (0, also when it was withdrawn before);
    // eInvalidState once a worker took it.
    virtual result_t Cancel() = 0;

protected:
    ~IAsyncOperation() = default;
};

}  // namespace orx
