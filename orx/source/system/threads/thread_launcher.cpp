/*
 * Starts POSIX threads that each run one worker for the site, and counts them by references. Start
 * takes a reference for the new thread, and Run gives it back when the worker returns. The
 * destructor, reached through the last Release, makes the callback.
 */
#include "thread_launcher.h"

#include <pthread.h>

#include <cstdint>

namespace orx {

result_t ThreadLauncher::Create(IServiceLocator* locator, IWorkerSite* site,
                                WorkersGoneCallback callback, void* argument, ThreadLauncher** out)
{
    if (!out || !site)
        return eInvalidArg;
    *out = new ThreadLauncher(locator, site, callback, argument);
    return sOk;
}

ThreadLauncher::ThreadLauncher(IServiceLocator* locator, IWorkerSite* site,
                               WorkersGoneCallback callback, void* argument)
    : ObjectRootEx(locator), site_(site), callback_(callback), argument_(argument)
{
}

ThreadLauncher::~ThreadLauncher()
{
    if (callback_)
        callback_(argument_);
}

void ThreadLauncher::Release()
{
    if (refs_.fetch_sub(1) == 1)
        delete this;
}

result_t ThreadLauncher::Start()
{
    // Taken before the thread exists, because the thread may run and release its reference before
    // pthread_create returns here. A failed start gives it back.
    AddRef();
    pthread_t thread;
    const int error = pthread_create(&thread, nullptr, &ThreadLauncher::ThreadEntry, this);
    if (error != 0) {
        Release();
        return ErrnoToResult(error);
    }
    return sOk;
}

void* ThreadLauncher::ThreadEntry(void* launcher)
{
    const result_t result = static_cast<ThreadLauncher*>(launcher)->Run();
    return reinterpret_cast<void*>(static_cast<std::intptr_t>(result));
}

result_t ThreadLauncher::Run()
{
    RunWorker(GetServiceLocator(), site_, pending_, [this] { return Start(); });
    // The launcher may be deleted by this call, so no member is touched afterwards.
    Release();
    return sOk;
}

}  // namespace orx
