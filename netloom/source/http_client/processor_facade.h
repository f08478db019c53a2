// The two processing objects that every client factory makes and all its clients and requests
// share: the back end, which owns the transfer engine (libcurl's global state, the OpenSSL
// bindings and the request processor on a pool of one thread), and the facade, a pool of up to
// six threads on which requests run their follow-up tasks.
#pragma once

#include <curl/curl.h>

#include "async_http_request_processor.h"
#include "ihttp_processing_backend.h"
#include "ihttp_task_runner.h"
#include "libcrypto_binding.h"
#include "libssl_binding.h"
#include "orx/interface_list.h"
#include "orx/ithread_pool2.h"
#include "orx/object.h"
#include "orx/object_root.h"
#include "orx/objptr.h"

namespace netloom {

// libcurl's library-wide state, initialised while it is held.
class CurlGlobalHolder {
public:
    // A failure is traced through `tracer` and thrown as orx::RuntimeError.
    explicit CurlGlobalHolder(orx::ITracer* tracer);
    CurlGlobalHolder(const CurlGlobalHolder&) = delete;
    CurlGlobalHolder& operator=(const CurlGlobalHolder&) = delete;
    ~CurlGlobalHolder() { curl_global_cleanup(); }
};

class HttpProcessingBackend : public IHttpProcessingBackend,
                              public orx::ObjectRootEx<orx::AllocatorTracerLocatorStrategy> {
public:
    using Interfaces = orx::InterfaceList<IHttpProcessingBackend>;
    using CreationPolicy = orx::LocatorObjectFactory;

    orx::result_t AddRequest(CURL* easy, IHttpRequestCompletion* completion) override;
    void RemoveRequest(CURL* easy) override;

protected:
    // Binds the TLS libraries, initialises libcurl and starts the processor; every failure
    // throws after letting go of what was taken.
    explicit HttpProcessingBackend(orx::IServiceLocator* locator);
    // Returns once the processor's loop has left, unless the last release comes from that loop
    // itself: the loop then ends after its round, keeping libcurl's state until it has.
    ~HttpProcessingBackend();

private:
    OpenSslBinding::CryptoBindingHolder crypto_binding_;
    OpenSslBinding::SslBindingHolder ssl_binding_;
    // Shared with the loop's task, which may end after the back end.
    std::shared_ptr<CurlGlobalHolder> curl_global_;
    orx::objptr_t<orx::IThreadPool2> pool_;
    orx::objptr_t<orx::Object<AsyncHttpRequestProcessor, orx::LocatorObjectFactory>> processor_;
};

class HttpProcessorFacade : public IHttpTaskRunner,
                            public orx::ObjectRootEx<orx::AllocatorTracerLocatorStrategy> {
public:
    using Interfaces = orx::InterfaceList<IHttpTaskRunner>;
    using CreationPolicy = orx::LocatorObjectFactory;

    orx::result_t AddTask(orx::IRunnable* task, orx::IAsyncOperation** handle) override;

protected:
    explicit HttpProcessorFacade(orx::IServiceLocator* locator);
    // Waits until the pool has no task left but the one the last release comes from, if any.
    ~HttpProcessorFacade();

private:
    orx::objptr_t<orx::IThreadPool2> pool_;
};

}  // namespace netloom
