// The life of one worker thread in a component, shared by the thread manager's launcher (a new
// POSIX thread) and a pool's starter (a thread borrowed from the thread manager).
#pragma once

#include <atomic>
#include <cstdint>

#include "orx/iservice_locator.h"
#include "orx/itracer.h"
#include "orx/result_codes.h"
#include "thread_procedure.h"
#include "worker_site.h"

namespace orx {

// Called when a launcher or starter goes, with the argument given at its creation.
using WorkersGoneCallback = void (*)(void* argument);

namespace detail {

// Requested starts are chained: each new worker takes one pending start and begins the next
// thread. When that fails, the site hears of it once for the failed start and once for every
// start that was still pending.
template <class StartOneMore>
void StartNextPending(IWorkerSite* site, std::atomic<std::int32_t>& pending, StartOneMore start_one)
{
    for (std::int32_t count = pending.load(); count > 0;) {
        if (!pending.compare_exchange_weak(count, count - 1))
            continue;
        if (Failed(start_one())) {
            const std::int32_t never_started = pending.exchange(0);
            for (std::int32_t i = 0; i <= never_started; ++i)
                site->StartFailed();
        }
        return;
    }
}

}  // namespace detail

// Runs a worker's procedure for `site` on the calling thread. The tracer is taken from the
// locator anew (the procedure traces without one when it is missing).
template <class StartOneMore>
void RunWorker(IServiceLocator* locator, IWorkerSite* site, std::atomic<std::int32_t>& pending,
               StartOneMore start_one)
{
    if (!site)
        return;
    void* tracer = nullptr;
    if (Failed(locator->GetInterface(ITracer::service_id, 0, &tracer)))
        tracer = nullptr;
    {
        ThreadProcedure procedure(static_cast<ITracer*>(tracer), site);
        detail::StartNextPending(site, pending, start_one);
        procedure.Run();
        site->Exited(procedure);
    }
    if (tracer)
        static_cast<ITracer*>(tracer)->Release();
}

}  // namespace orx
