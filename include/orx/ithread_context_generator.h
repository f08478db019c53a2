#pragma once

#include <cstdint>

#include "orx/iobject.h"

namespace orx {

// Makes and destroys the per-thread context value of the workers of a pool.
class IThreadContextGenerator : public IObject {
public:
    static constexpr iid_t interface_id = 0xE738DA53;

    virtual result_t Create(std::int32_t* value) = 0;
    virtual result_t Destroy(std::int32_t value) = 0;

protected:
    ~IThreadContextGenerator() = default;
};

}  // namespace orx
