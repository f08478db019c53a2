/*
 * Hands a thread manager its settings through an interface separate from IThreadManager.
 */
#pragma once

#include "orx/iobject.h"
#include "orx/thread_manager_settings.h"

namespace orx {

class IThreadManagerConstruct : public IObject {
public:
    static constexpr iid_t interface_id = 0x9375D75A;

    virtual result_t Init(const ThreadManagerSettings* settings) = 0;

protected:
    // Protected, so holders cannot delete through this interface.
    ~IThreadManagerConstruct() = default;
};

}  // namespace orx
