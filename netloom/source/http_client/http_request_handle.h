// The caller's handle of an asynchronous request: waits, cancels and reads progress through
// the request; its last release cancels the request.
#pragma once

#include "http_request.h"
#include "netloom/ihttp_progress.h"
#include "orx/iasync_operation.h"
#include "orx/interface_list.h"
#include "orx/object.h"
#include "orx/object_root.h"
#include "orx/objptr.h"

namespace netloom {

// Each operation is forwarded to the shared request, so the handle holds no state beyond its
// reference to it.
class HttpRequestHandle : public orx::IAsyncOperation,
                          public IHttpProgress,
                          public orx::ObjectRootEx<orx::NoServiceStrategy> {
public:
    using Interfaces = orx::InterfaceList<orx::IAsyncOperation, IHttpProgress>;
    using CreationPolicy = orx::SimpleObjectFactory;
    using Made = orx::Object<HttpRequestHandle, orx::SimpleObjectFactory>;

    static orx::objptr_t<Made> Create(HttpRequest::Made* request);

    orx::result_t Wait() override { return request_->Wait(); }
    orx::result_t WaitFor(std::uint32_t milliseconds) override
    {
        return request_->WaitFor(milliseconds);
    }
    orx::result_t Cancel() override { return request_->Cancel(); }
    std::uint8_t GetProgress(HttpProgressInfo* progress) override
    {
        return request_->GetProgress(progress);
    }

protected:
    explicit HttpRequestHandle(HttpRequest::Made* request) : request_(request) {}
    // The reference is still held here, since members go after the destructor body. Cancel() is
    // called even when the caller has already cancelled or waited to the end, so the request must
    // accept a late or repeated cancel.
    ~HttpRequestHandle() { request_->Cancel(); }

private:
    // Set once at construction and used without a null test, so Create() needs a non-null request.
    const orx::objptr_t<HttpRequest::Made> request_;
};

}  // namespace netloom
