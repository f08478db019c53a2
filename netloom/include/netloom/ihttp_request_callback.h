// What the caller of an asynchronous HTTP request implements to learn its end. One of the two is
// called once, on a worker thread of the client; the records live for the call only.
#pragma once

#include "netloom/http_records.h"
#include "orx/iio.h"
#include "orx/iobject.h"

namespace netloom {

class IHttpRequestCallback : public orx::IObject {
public:
    // The server answered (any HTTP status); `body` is the caller's response stream or null.
    virtual orx::result_t OnSucceeded(const HttpRequestInfo* request,
                                      const HttpResponseParams* response, orx::IIO* body) = 0;
    // The transfer failed with `result`.
    virtual orx::result_t OnFailed(const HttpRequestInfo* request, orx::result_t result) = 0;

protected:
    ~IHttpRequestCallback() = default;
};

}  // namespace netloom
