#include "orx_test/pthread_failures.h"

#include <pthread.h>

#include <atomic>

extern "C" int __real_pthread_key_create(pthread_key_t* key, void (*destructor)(void*));
extern "C" int __real_pthread_rwlock_init(pthread_rwlock_t* lock,
                                          const pthread_rwlockattr_t* attributes);
extern "C" int __real_pthread_rwlock_unlock(pthread_rwlock_t* lock);
extern "C" int __real_pthread_create(pthread_t* thread, const pthread_attr_t* attributes,
                                     void* (*entry)(void*), void* argument);

namespace {

std::atomic<int> next_key_create_error{0};
std::atomic<int> next_rwlock_init_error{0};
std::atomic<int> next_rwlock_unlock_error{0};
std::atomic<int> next_create_error{0};

}  // namespace

extern "C" int __wrap_pthread_key_create(pthread_key_t* key, void (*destructor)(void*))
{
    if (const int error = next_key_create_error.exchange(0))
        return error;
    return __real_pthread_key_create(key, destructor);
}

extern "C" int __wrap_pthread_rwlock_init(pthread_rwlock_t* lock,
                                          const pthread_rwlockattr_t* attributes)
{
    if (const int error = next_rwlock_init_error.exchange(0))
        return error;
    return __real_pthread_rwlock_init(lock, attributes);
}

extern "C" int __wrap_pthread_rwlock_unlock(pthread_rwlock_t* lock)
{
    if (const int error = next_rwlock_unlock_error.exchange(0))
        return error;
    return __real_pthread_rwlock_unlock(lock);
}

extern "C" int __wrap_pthread_create(pthread_t* thread, const pthread_attr_t* attributes,
                                     void* (*entry)(void*), void* argument)
{
    if (const int error = next_create_error.exchange(0))
        return error;
    return __real_pthread_create(thread, attributes, entry, argument);
}

namespace orx_test {

void FailNextPthreadKeyCreate(int error) { next_key_create_error = error; }

void FailNextPthreadRwlockInit(int error) { next_rwlock_init_error = error; }

void FailNextPthreadRwlockUnlock(int error) { next_rwlock_unlock_error = error; }

void FailNextPthreadCreate(int error) { next_create_error = error; }

}  // namespace orx_test
