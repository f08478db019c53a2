// Failure injection for pthread calls that cannot be made to fail on demand otherwise. Only in
// test programs linked with orx_inject_pthread_failures() (cmake/orx_helpers.cmake), which
// routes the calls named in PthreadCall through this file.
#pragma once

namespace orx_test {

enum class PthreadCall {
    KeyCreate,
    KeyDelete,
    RwlockInit,
    RwlockRdlock,
    RwlockWrlock,
    RwlockUnlock,
    RwlockDestroy,
    CondInit,
    CondBroadcast,
    CondWait,
    CondTimedwait,
    Create,
    Join,
    Detach,
};

// The next `times` calls of `call` in the program return `error` and do nothing else: no key,
// lock, condition variable or thread is created, a lock stays as it was, a wait does not wait.
void FailPthreadCall(PthreadCall call, int error, int times = 1);

// From now on `hook` (null: none) runs at the start of every call of `call`, before the call
// is counted or failed: a test can hold a thread there while another one gets ahead.
void SetPthreadCallHook(PthreadCall call, void (*hook)());

// Calls of `call` made so far by the program, failed ones included.
int PthreadCallCount(PthreadCall call);

// The kind that the last pthread_rwlockattr_setkind_np of the program set; -1 before any.
int LastRwlockattrKind();

// The next pthread_key_create of the program returns `error` and creates no key.
inline void FailNextPthreadKeyCreate(int error) { FailPthreadCall(PthreadCall::KeyCreate, error); }

// The next pthread_rwlock_init of the program returns `error` and creates no lock.
inline void FailNextPthreadRwlockInit(int error)
{
    FailPthreadCall(PthreadCall::RwlockInit, error);
}

// The next pthread_rwlock_unlock of the program returns `error` and leaves the lock as it was.
inline void FailNextPthreadRwlockUnlock(int error)
{
    FailPthreadCall(PthreadCall::RwlockUnlock, error);
}

// The next pthread_create of the program's own code returns `error` and starts no thread.
inline void FailNextPthreadCreate(int error) { FailPthreadCall(PthreadCall::Create, error); }

}  // namespace orx_test
