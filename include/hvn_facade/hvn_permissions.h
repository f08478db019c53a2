// What the in-process engine asks of the cloud client facade's permission service: the list of
// permission numbers it may use (2, and 3 when statistics may be sent).
#pragma once

#include <cstdint>

#include "orx/iobject.h"
#include "orx/vector.h"

namespace hvn_facade {

constexpr orx::iid_t kHvnPermissionProviderServiceId = 0x33CCE1BF;

class IHvnPermissionSettings : public orx::IObject {
public:
    static constexpr orx::iid_t interface_id = 0x444D32E6;

    virtual orx::result_t SetPermissions(const orx::vector_t<std::uint32_t>& permissions) = 0;

protected:
    ~IHvnPermissionSettings() = default;
};

}  // namespace hvn_facade
