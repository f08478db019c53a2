// The proxy detector (class id 0xB4CB1E28): the proxies of a URL for the proxy settings
// provider's automatic mode. Each detection runs as a task on a pool of up to three threads of
// the detector's own (or on the caller's thread when the caller sets no time limit), acting as
// the user of the host program's impersonation services, if it registered any. Detect and
// SetSettings may be called from any threads at once; a detection works with the flags as they
// were when its call began.
#pragma once

#include <pthread.h>

#include <cstdint>

#include "impersonation_helper.h"
#include "netloom/iproxy_detector.h"
#include "orx/interface_list.h"
#include "orx/ithread_pool2.h"
#include "orx/object.h"
#include "orx/object_root.h"
#include "orx/objptr.h"
#include "proxy_detection.h"

namespace netloom {

constexpr orx::clsid_t kProxyDetectorClassId = 0xB4CB1E28;

class ProxyDetector : public IProxyDetector,
                      public IProxyDetectorSettings,
                      public orx::ObjectRootEx<orx::AllocatorTracerLocatorStrategy> {
public:
    using Interfaces = orx::InterfaceList<IProxyDetector, IProxyDetectorSettings>;
    using CreationPolicy = orx::InitializingObjectFactory<orx::LocatorObjectFactory>;

    orx::result_t Detect(const orx::string_t& url, std::uint32_t type_mask, std::uint32_t timeout,
                         ProxyList* proxies) override;
    orx::result_t SetSettings(bool use_ie, bool proxy_for_locals) override;

protected:
    explicit ProxyDetector(orx::IServiceLocator* locator);
    // Waits until no detection is queued or running.
    ~ProxyDetector();

    // Makes the implementation and the pool, and looks up the impersonation services.
    orx::result_t Initialize();

private:
    // Runs the task within the time-out (or on this thread): the task's result, or the code of
    // the pool or of the wait.
    orx::result_t RunTask(ProxyDetectionTask& task, std::uint32_t timeout, ProxyList& proxies);

    bool use_ie_ = true;
    bool proxy_for_locals_ = false;
    // Released after the implementation and the services.
    orx::objptr_t<orx::IThreadPool2> pool_;
    ImpersonationServices services_;
    orx::objptr_t<ProxyDetectorImpl> impl_;
    // Guards the flags, the services and the implementation while a call copies or writes them.
    pthread_mutex_t mutex_ = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;
};

}  // namespace netloom
