#pragma once

#include <cstdint>

#include "orx/itask_runner.h"

namespace orx {

// The owner of the real threads of the services module.
class IThreadManager : public ITaskRunner {
public:
    static constexpr iid_t interface_id = 0x7E948C48;
    static constexpr iid_t service_id = interface_id;

    // A private set of workers borrowed from this manager that keeps `reservedThreads` of them
    // alive. With `asyncReservation` false the call returns after the reserved workers started.
    virtual result_t CreateThreadProvider(std::uint32_t reservedThreads, bool asyncReservation,
                                          ITaskRunner** out) = 0;

protected:
    ~IThreadManager() = default;
};

}  // namespace orx
