#pragma once

#include "orx/ifile_lock.h"

namespace orx {

// Makes the inter-process synchronisation objects.
class ISyncObjectsFactory : public IObject {
public:
    static constexpr iid_t interface_id = 0x4ECB4CA0;
    static constexpr iid_t service_id = interface_id;

    // A file lock opened on `name` (UTF-16, zero-terminated), with the caller's one reference.
    // A failure leaves *out as it was.
    virtual result_t CreateFileLock(const char16_t* name, IFileLock** out) = 0;

protected:
    ~ISyncObjectsFactory() = default;
};

}  // namespace orx
