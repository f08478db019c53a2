// A POSIX reader/writer lock of the writer-preferring, non-recursive kind for the framework's
// tables, registries and trace objects: made by an explicit step whose failure is a result code,
// destroyed only when it was made. Take it with the guards of lock_traits.h.
#pragma once

#include <pthread.h>

#include "orx/result_codes.h"

namespace orx {

class WriterPreferringLock {
public:
    WriterPreferringLock() = default;
    WriterPreferringLock(const WriterPreferringLock&) = delete;
    WriterPreferringLock& operator=(const WriterPreferringLock&) = delete;
    ~WriterPreferringLock();

    // The pthread error becomes a result code through the errno table. A lock already made is
    // kept as it is (sOk).
    result_t Create() noexcept;
    bool created() const noexcept { return created_; }
    pthread_rwlock_t* get() noexcept { return &lock_; }

private:
    pthread_rwlock_t lock_;
    bool created_ = false;
};

}  // namespace orx
