#pragma once

#include <cstdint>

#include "orx/iobject.h"

namespace orx {

// A unit of work handed to the thread components. They hold one reference from the moment the
// work is accepted until its run ends, ignore what Run returns and catch what it throws.
class IRunnable : public IObject {
public:
    static constexpr iid_t interface_id = 0xE8305A5D;

    // `context` is the per-thread value that the worker's context generator made (0 without one).
    virtual result_t Run(std::int32_t context) = 0;

protected:
    ~IRunnable() = default;
};

}  // namespace orx
