/*
 * Stands between the program and the pthread functions, so that tests can count calls, make them
 * fail or run a hook at them. The linker's --wrap option sends each call to the __wrap_ function
 * and gives the library's own under the __real_ name. Apart from the one that sets the lock kind,
 * the wrappers go through CallOrFail, which asks TakeFailure whether to return an error or make
 * the real call. The functions at the end set and read the same global atomics, which all threads
 * share.
 */
#include "orx_test/pthread_failures.h"

#include <pthread.h>

#include <atomic>
#include <cstddef>

extern "C" {
// The wrappers must call these names: the plain ones would lead back to the wrappers and recurse
// without end.
int __real_pthread_key_create(pthread_key_t* key, void (*destructor)(void*));
int __real_pthread_key_delete(pthread_key_t key);
int __real_pthread_rwlock_init(pthread_rwlock_t* lock, const pthread_rwlockattr_t* attr);
int __real_pthread_rwlock_rdlock(pthread_rwlock_t* lock);
int __real_pthread_rwlock_wrlock(pthread_rwlock_t* lock);
int __real_pthread_rwlock_unlock(pthread_rwlock_t* lock);
int __real_pthread_rwlock_destroy(pthread_rwlock_t* lock);
int __real_pthread_rwlockattr_setkind_np(pthread_rwlockattr_t* attr, int kind);
int __real_pthread_cond_init(pthread_cond_t* cond, const pthread_condattr_t* attr);
int __real_pthread_cond_broadcast(pthread_cond_t* cond);
int __real_pthread_cond_wait(pthread_cond_t* cond, pthread_mutex_t* mutex);
// With 64-bit times on the 32-bit target the timed wait's symbol is __pthread_cond_timedwait64.
#ifdef __USE_TIME_BITS64
#define ORX_REAL_COND_TIMEDWAIT __real___pthread_cond_timedwait64
#define ORX_WRAP_COND_TIMEDWAIT __wrap___pthread_cond_timedwait64
#else
#define ORX_REAL_COND_TIMEDWAIT __real_pthread_cond_timedwait
#define ORX_WRAP_COND_TIMEDWAIT __wrap_pthread_cond_timedwait
#endif
int ORX_REAL_COND_TIMEDWAIT(pthread_cond_t* cond, pthread_mutex_t* mutex,
                            const struct timespec* deadline);
int __real_pthread_create(pthread_t* thread, const pthread_attr_t* attr,
                          void* (*start)(void*), void* arg);
int __real_pthread_join(pthread_t thread, void** exit_value);
int __real_pthread_detach(pthread_t thread);
}

namespace {

using orx_test::PthreadCall;

// Detach has to stay the last enumerator, or InjectionFor would index past the end of the table.
constexpr std::size_t kCallKinds = static_cast<std::size_t>(PthreadCall::Detach) + 1;

// The orders for one kind of call: `times` is how many failures are still to be handed out and
// `error` what they return, while `calls` counts failed and real calls alike.
struct Injection {
    std::atomic<void (*)()> hook{nullptr};
    std::atomic<int> error{0};
    std::atomic<int> times{0};
    std::atomic<int> calls{0};
};

// Initialised at compile time, so it is ready for wrapped calls made before any constructor has
// run.
Injection injections[kCallKinds];
std::atomic<int> last_rwlockattr_kind{-1};

Injection& InjectionFor(PthreadCall call) { return injections[static_cast<std::size_t>(call)]; }

// Counts the call and returns the error to fail it with, or 0 to let it through. Runs before the
// ThreadSanitizer runtime is ready (its start-up calls pthread_key_create), so it uses only the
// atomic operations that are always inlined into this uninstrumented file.
int TakeFailure(PthreadCall call)
{
    Injection& injection = InjectionFor(call);
    // Loaded once, so a hook removed by another thread after the test is not called as null. The
    // hook runs before the failure is looked up, so it can still order one for this very call; a
    // hook that makes the same kind of call enters here again.
    if (void (*hook)() = injection.hook.load())
        hook();
    injection.calls.fetch_add(1);
    int left = injection.times.load();
    while (left > 0) {
        // A failed exchange reloads `left`, so threads racing for the last failure cannot both
        // take it: with `times` at 1 one gets the error, the other then sees 0 and goes through.
        if (injection.times.compare_exchange_weak(left, left - 1))
            return injection.error.load();
    }
    return 0;
}

// On a failure the real function is not called at all: output arguments stay unwritten, a lock to
// be released stays held and a thread to be joined or detached stays as it was.
template <class Real, class... Args>
int CallOrFail(PthreadCall call, Real real, Args... args)
{
    if (const int error = TakeFailure(call))
        return error;
    return real(args...);
}

}  // namespace

extern "C" {

int __wrap_pthread_key_create(pthread_key_t* key, void (*destructor)(void*))
{
    return CallOrFail(PthreadCall::KeyCreate, __real_pthread_key_create, key, destructor);
}

int __wrap_pthread_key_delete(pthread_key_t key)
{
    return CallOrFail(PthreadCall::KeyDelete, __real_pthread_key_delete, key);
}

int __wrap_pthread_rwlock_init(pthread_rwlock_t* lock, const pthread_rwlockattr_t* attr)
{
    return CallOrFail(PthreadCall::RwlockInit, __real_pthread_rwlock_init, lock, attr);
}

int __wrap_pthread_rwlock_rdlock(pthread_rwlock_t* lock)
{
    return CallOrFail(PthreadCall::RwlockRdlock, __real_pthread_rwlock_rdlock, lock);
}

int __wrap_pthread_rwlock_wrlock(pthread_rwlock_t* lock)
{
    return CallOrFail(PthreadCall::RwlockWrlock, __real_pthread_rwlock_wrlock, lock);
}

int __wrap_pthread_rwlock_unlock(pthread_rwlock_t* lock)
{
    return CallOrFail(PthreadCall::RwlockUnlock, __real_pthread_rwlock_unlock, lock);
}

int __wrap_pthread_rwlock_destroy(pthread_rwlock_t* lock)
{
    return CallOrFail(PthreadCall::RwlockDestroy, __real_pthread_rwlock_destroy, lock);
}

int __wrap_pthread_rwlockattr_setkind_np(pthread_rwlockattr_t* attr, int kind)
{
    // Recorded before the real call, so a kind that the library refuses is kept too. This call can
    // be neither failed nor counted.
    last_rwlockattr_kind = kind;
    return __real_pthread_rwlockattr_setkind_np(attr, kind);
}

int __wrap_pthread_cond_init(pthread_cond_t* cond, const pthread_condattr_t* attr)
{
    return CallOrFail(PthreadCall::CondInit, __real_pthread_cond_init, cond, attr);
}

int __wrap_pthread_cond_broadcast(pthread_cond_t* cond)
{
    return CallOrFail(PthreadCall::CondBroadcast, __real_pthread_cond_broadcast, cond);
}

int __wrap_pthread_cond_wait(pthread_cond_t* cond, pthread_mutex_t* mutex)
{
    // An injected error returns at once, without the mutex ever being released, so no other thread
    // can change the guarded state meanwhile.
    return CallOrFail(PthreadCall::CondWait, __real_pthread_cond_wait, cond, mutex);
}

int ORX_WRAP_COND_TIMEDWAIT(pthread_cond_t* cond, pthread_mutex_t* mutex,
                            const struct timespec* deadline)
{
    // Injecting ETIMEDOUT gives a time-out without the wait.
    return CallOrFail(PthreadCall::CondTimedwait, ORX_REAL_COND_TIMEDWAIT, cond, mutex,
                      deadline);
}

int __wrap_pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*),
                          void* arg)
{
    return CallOrFail(PthreadCall::Create, __real_pthread_create, thread, attr, start, arg);
}

int __wrap_pthread_join(pthread_t thread, void** exit_value)
{
    return CallOrFail(PthreadCall::Join, __real_pthread_join, thread, exit_value);
}

int __wrap_pthread_detach(pthread_t thread)
{
    return CallOrFail(PthreadCall::Detach, __real_pthread_detach, thread);
}

}  // extern "C"

namespace orx_test {

void FailPthreadCall(PthreadCall call, int error, int times)
{
    Injection& injection = InjectionFor(call);
    // The error is stored before the count, so a thread that sees the new count also finds its
    // error. With EAGAIN and 2, the next two calls return EAGAIN and the third is real; a count of
    // 0 cancels what is left.
    injection.error = error;
    injection.times = times;
}

// A null hook removes the current one.
void SetPthreadCallHook(PthreadCall call, void (*hook)()) { InjectionFor(call).hook = hook; }

// Nothing here resets the count, so a test should compare it with an earlier reading.
int PthreadCallCount(PthreadCall call) { return InjectionFor(call).calls.load(); }

int LastRwlockattrKind() { return last_rwlockattr_kind.load(); }

}  // namespace orx_test
