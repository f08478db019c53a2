// Starts the real POSIX threads of the thread manager. Each thread owns one reference on the
// launcher; when the last reference goes, the launcher's callback reports that every thread it
// started has finished its run.
#pragma once

#include <atomic>
#include <cstdint>

#include "orx/object_root.h"
#include "worker_start.h"

namespace orx {

class ThreadLauncher : private ObjectRootEx<AllocatorTracerLocatorStrategy> {
public:
    // eInvalidArg for a null `out` or `site`; a locator without allocator or tracer throws
    // GetInterfaceException.
    static result_t Create(IServiceLocator* locator, IWorkerSite* site, WorkersGoneCallback callback,
                           void* argument, ThreadLauncher** out);

    // A new thread that runs a worker for the site; the mapped pthread error when it cannot start.
    result_t Start();
    // Starts that each new thread passes on to a further one.
    void set_pending_starts(std::int32_t count) { pending_.store(count); }

    void AddRef() { refs_.fetch_add(1); }
    void Release();

private:
    ThreadLauncher(IServiceLocator* locator, IWorkerSite* site, WorkersGoneCallback callback,
                   void* argument);
    ~ThreadLauncher();
    ThreadLauncher(const ThreadLauncher&) = delete;
    ThreadLauncher& operator=(const ThreadLauncher&) = delete;

    static void* ThreadEntry(void* launcher);
    // On the new thread.
    result_t Run();

    IWorkerSite* const site_;
    const WorkersGoneCallback callback_;
    void* const argument_;
    std::atomic<std::int32_t> pending_{0};
    std::atomic<std::uint32_t> refs_{1};
};

}  // namespace orx
