// A named reader/writer lock shared by every process of the machine that opens the same name.
#pragma once

#include "orx/iobject.h"

namespace orx {

// Both lock operations wait until the lock is granted. Every successful lock is ended by one
// Unlock from the thread that took it. A thread holding one kind of lock does not ask for the
// other kind (it would wait for itself), and the exclusive lock is not re-entrant.
class IFileLock : public IObject {
public:
    static constexpr iid_t interface_id = 0xD8F8F033;

    virtual result_t LockShared() = 0;
    // Reserved beside LockShared; always eNotImplemented.
    virtual result_t LockSharedReserved() = 0;
    virtual result_t LockExclusive() = 0;
    // Reserved beside LockExclusive; always eNotImplemented.
    virtual result_t LockExclusiveReserved() = 0;
    // Ends the exclusive lock when this object holds it, else one shared hold.
    virtual result_t Unlock() = 0;

protected:
    ~IFileLock() = default;
};

}  // namespace orx
