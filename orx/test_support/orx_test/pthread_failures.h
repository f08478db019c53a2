// Failure injection for pthread calls that cannot be made to fail on demand otherwise. Only in
// test programs linked with orx_inject_pthread_failures() (cmake/orx_helpers.cmake).
#pragma once

namespace orx_test {

// The next pthread_key_create of the program returns `error` and creates no key.
void FailNextPthreadKeyCreate(int error);

// The next pthread_rwlock_init of the program returns `error` and creates no lock.
void FailNextPthreadRwlockInit(int error);

// The next pthread_rwlock_unlock of the program returns `error` and leaves the lock as it was.
void FailNextPthreadRwlockUnlock(int error);

// The next pthread_create of the program's own code returns `error` and starts no thread.
void FailNextPthreadCreate(int error);

}  // namespace orx_test
