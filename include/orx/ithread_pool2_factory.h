#pragma once

#include "orx/iobject.h"
#include "orx/thread_pool_settings.h"

namespace orx {

class IThreadContextGenerator;
class IThreadPool2;

class IThreadPool2Factory : public IObject {
public:
    static constexpr iid_t interface_id = 0xFE5341D4;

    // `generator` (may be null) makes the context value of each worker.
    virtual result_t CreateThreadPool2(const ThreadPoolSettings* settings,
                                       IThreadContextGenerator* generator, IThreadPool2** out) = 0;

protected:
    ~IThreadPool2Factory() = default;
};

}  // namespace orx
