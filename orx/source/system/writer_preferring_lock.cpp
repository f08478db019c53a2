#include "orx/writer_preferring_lock.h"

namespace orx {

WriterPreferringLock::~WriterPreferringLock()
{
    if (created_)
        pthread_rwlock_destroy(&lock_);
}

result_t WriterPreferringLock::Create() noexcept
{
    if (created_)
        return sOk;
    pthread_rwlockattr_t attributes;
    int error = pthread_rwlockattr_init(&attributes);
    if (error != 0)
        return ErrnoToResult(error);
    // Writers go first, so that a change (a table entry, a level, a sink) is not starved by a
    // stream of readers.
    error = pthread_rwlockattr_setkind_np(&attributes,
                                          PTHREAD_RWLOCK_PREFER_WRITER_NONRECURSIVE_NP);
    if (error == 0)
        error = pthread_rwlock_init(&lock_, &attributes);
    pthread_rwlockattr_destroy(&attributes);
    if (error != 0)
        return ErrnoToResult(error);
    created_ = true;
    return sOk;
}

}  // namespace orx
