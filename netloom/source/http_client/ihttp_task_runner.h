// The worker pool on which requests run their follow-up tasks (completion delivery, retries).
#pragma once

#include "orx/iasync_operation.h"
#include "orx/iobject.h"
#include "orx/irunnable.h"

namespace netloom {

class IHttpTaskRunner : public orx::IObject {
public:
    static constexpr orx::iid_t interface_id = 0x298C8CE6;

    // Queues `task`; *handle (may be null) receives its handle with one reference.
    virtual orx::result_t AddTask(orx::IRunnable* task, orx::IAsyncOperation** handle) = 0;

protected:
    ~IHttpTaskRunner() = default;
};

}  // namespace netloom
