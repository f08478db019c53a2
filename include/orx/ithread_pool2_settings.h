#pragma once

#include "orx/iobject.h"
#include "orx/thread_pool_settings.h"

namespace orx {

class IThreadPool2Settings : public IObject {
public:
    static constexpr iid_t interface_id = 0xA09F99EF;

    // minimumThreads and asyncReservation are fixed at creation (eNotSupported when they differ).
    virtual result_t SetSettings(const ThreadPoolSettings* settings) = 0;
    // The settings as last given.
    virtual result_t GetSettings(ThreadPoolSettings* out) = 0;

protected:
    ~IThreadPool2Settings() = default;
};

}  // namespace orx
