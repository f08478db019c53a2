#pragma once

#include "orx/iobject.h"
#include "orx/thread_pool_params.h"

namespace orx {

// Initialises a ThreadPool1 with parameters only; its workers get the pool's own no-op context.
class IThreadPool1Construct : public IObject {
public:
    static constexpr iid_t interface_id = 0x25854FBA;

    virtual result_t Init(const ThreadPoolParams* params) = 0;

protected:
    ~IThreadPool1Construct() = default;
};

}  // namespace orx
