// A POSIX reader/writer lock of the writer-preferring, non-recursive kind, created by an
// initialisation step and destroyed only when that step succeeded. Take it with the guards of
// lock_traits.h.
#pragma once

#include <pthread.h>

#include "orx/result_codes.h"

namespace orx {

class WriterPreferringRWLock {
public:
    WriterPreferringRWLock() = default;
    WriterPreferringRWLock(const WriterPreferringRWLock&) = delete;
    WriterPreferringRWLock& operator=(const WriterPreferringRWLock&) = delete;
    ~WriterPreferringRWLock();

    // The error number of a failed creation as a result code (ErrnoToResult).
    result_t Create();

    bool created() const { return created_; }
    pthread_rwlock_t* get() { return &lock_; }

private:
    pthread_rwlock_t lock_;
    bool created_ = false;
};

}  // namespace orx
