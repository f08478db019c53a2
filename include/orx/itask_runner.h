#pragma once

#include "orx/iobject.h"

namespace orx {

class IRunnable;

// Runs each runnable at once on a thread of its own, or refuses it.
class ITaskRunner : public IObject {
public:
    static constexpr iid_t interface_id = 0x58FA01BF;

    virtual result_t AddTask(IRunnable* runnable) = 0;

protected:
    ~ITaskRunner() = default;
};

}  // namespace orx
