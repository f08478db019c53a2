/*
 * Runs proxy detections for callers on any thread, within a time limit or on the caller's own
 * thread. Initialize prepares the implementation, the pool and the impersonation services that
 * later calls share. Detect makes a task of its own for each call, fills it with the current
 * settings under the mutex and leaves the rest to RunTask. Concurrent calls therefore share no
 * result, and the caller's list is written only from a finished task.
 */
#include "proxy_detector.h"

#include "orx/failed_check_trace.h"
#include "orx/iasync_operation.h"
#include "orx/ithread_pool2_factory.h"
#include "orx/lock_traits.h"
#include "orx/service_lookup.h"
#include "orx/thread_pool_settings.h"
#include "orx/trace_message.h"
#include "orx/trace_operands.h"

namespace netloom {
namespace {

// Passed with kProxyDetectorSource to the trace of a refused type mask. It is a constant, so
// moving the check does not change the trace.
constexpr std::int32_t kDetectTypeMaskLine = 201;

// No thread kept, up to three detections at once, the rest queued without bound.
constexpr orx::ThreadPoolSettings kPoolSettings = {0, 3, 0xFFFFFFFFu, 0, true};

// Both time-outs run the detection on the calling thread, without limit.
constexpr std::uint32_t kNoTimeLimit = 0xFFFFFFFFu;

}  // namespace

ProxyDetector::ProxyDetector(orx::IServiceLocator* locator) : ObjectRootEx(locator) {}

ProxyDetector::~ProxyDetector()
{
    // There is no pool when Initialize failed before making one. The wait comes first, while the
    // members are still whole.
    if (pool_)
        pool_->WaitForAllTasks();
    pthread_mutex_destroy(&mutex_);
}

orx::result_t ProxyDetector::Initialize()
{
    orx::IServiceLocator* locator = GetServiceLocator();
    orx::ITracer* tracer = GetTracer();

    orx::Object<ProxyDetectorImpl, orx::LocatorObjectFactory>* made = nullptr;
    const orx::result_t made_result =
        orx::LocatorObjectFactory::Create<ProxyDetectorImpl>(locator, &made);
    impl_.reset();
    if (orx::Succeeded(made_result))
        *impl_.Ref() = made;
    if (!impl_) {
        ORX_TRACE(tracer, orx::kTraceError) << "ProxyDetector: implementation is not available: "
                                            << orx::PaddedHexId{static_cast<std::uint32_t>(
                                                   made_result)};
        return made_result;
    }

    orx::objptr_t<orx::IThreadPool2Factory> threads;
    const orx::result_t found = orx::LookUpService(locator, threads);
    if (orx::Failed(found) || !threads) {
        ORX_TRACE(tracer, orx::kTraceError)
            << "ProxyDetector: thread pool factory is not available: "
            << orx::PaddedHexId{static_cast<std::uint32_t>(found)};
        // The caller gets this general code; the code of the lookup itself appears only in the
        // trace. The pool's creation below does the same.
        return orx::eNotSupported;
    }
    const orx::result_t created = threads->CreateThreadPool2(&kPoolSettings, nullptr, pool_.Ref());
    if (!pool_) {
        ORX_TRACE(tracer, orx::kTraceError) << "ProxyDetector: thread pool is not available: "
                                            << orx::PaddedHexId{static_cast<std::uint32_t>(
                                                   created)};
        return orx::eNotSupported;
    }

    // Unlike the implementation and the pool, these services are optional: a failed lookup is
    // traced and Initialize still succeeds.
    const orx::result_t services = LookUpImpersonationServices(locator, &services_);
    if (orx::Failed(services))
        ORX_TRACE(tracer, orx::kTraceImportant)
            << "ProxyDetector: FAIL to get user impersonator: "
            << orx::PaddedHexId{static_cast<std::uint32_t>(services)};
    return orx::sOk;
}

orx::result_t ProxyDetector::SetSettings(bool use_ie, bool proxy_for_locals)
{
    return orx::CallGuarded([&] {
        // Both flags change under one lock, so a detection cannot start with one old and one new
        // flag.
        orx::MutexGuard lock(&mutex_);
        use_ie_ = use_ie;
        proxy_for_locals_ = proxy_for_locals;
        ORX_TRACE(GetTracer(), orx::kTraceImportant)
            << "ProxyDetector: settings: use IE - " << (use_ie ? "1" : "0")
            << ", proxy for locals - " << (proxy_for_locals ? "1" : "0");
        return orx::sOk;
    });
}

orx::result_t ProxyDetector::Detect(const orx::string_t& url, std::uint32_t type_mask,
                                    std::uint32_t timeout, ProxyList* proxies)
{
    // The mask must equal kHttpProxyType: one that combines it with further bits is refused too.
    if (type_mask != kHttpProxyType) {
        orx::TraceFailedBoolCheck(GetTracer(), kProxyDetectorSource, kDetectTypeMaskLine,
                                  "typeMask == proxy_type::HTTP");
        return orx::eInvalidArg;
    }
    if (!proxies)
        return orx::eInvalidArg;
    orx::Object<ProxyDetectionTask, orx::LocatorObjectFactory>* made = nullptr;
    const orx::result_t made_result =
        orx::LocatorObjectFactory::Create<ProxyDetectionTask>(GetServiceLocator(), &made);
    if (orx::Failed(made_result))
        return made_result;
    orx::objptr_t<ProxyDetectionTask> task;
    *task.Ref() = made;
    return orx::CallGuarded([&] {
        {
            // Held only while the task copies its input. Held through RunTask, it would block
            // SetSettings and other detections for the whole wait.
            orx::MutexGuard lock(&mutex_);
            task->Prepare(impl_.get(), services_, url, use_ie_, proxy_for_locals_);
        }
        return RunTask(*task, timeout, *proxies);
    });
}

orx::result_t ProxyDetector::RunTask(ProxyDetectionTask& task, std::uint32_t timeout,
                                     ProxyList& proxies)
{
    // A time-out of 0 does not mean giving up at once: like 0xFFFFFFFF it runs the task here,
    // however long that takes. A value such as 5000 goes to the pool, and time spent queued counts
    // against it.
    if (timeout == 0 || timeout == kNoTimeLimit) {
        // Run's own result is ignored because it is sOk in either case; the detection's code comes
        // from GetResult.
        task.Run(0);
        return task.GetResult(proxies);
    }
    orx::objptr_t<orx::IAsyncOperation> operation;
    const orx::result_t added = pool_->AddTask(&task, operation.Ref());
    if (orx::Failed(added))
        return added;
    const orx::result_t waited = operation->WaitFor(timeout);
    // Any code but sOk is returned as it is, and the caller's list stays untouched: a run still in
    // progress writes to the task's own list.
    if (waited != orx::sOk) {
        // Only a task that has not started is withdrawn; a running one ends on its thread and
        // its result goes with it.
        operation->Cancel();
        return waited;
    }
    return task.GetResult(proxies);
}

}  // namespace netloom
