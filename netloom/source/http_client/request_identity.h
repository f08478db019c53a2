// The name under which the HTTP client's traces show a request: "0x" and the lowercase
// hexadecimal digits of the request object's address.
#pragma once

#include <curl/curl.h>

#include "ihttp_request_completion.h"
#include "orx/iasync_operation.h"
#include "orx/trace_operands.h"

namespace netloom {

// The traces' component tag.
inline constexpr const char* kHttpTraceTag = "httpcli\t";

// A request known by its primary interface (the object itself).
inline orx::AddressText RequestId(const orx::IAsyncOperation* request) noexcept
{
    return orx::AddressText(request);
}

// A request known by its completion interface: the address of its primary interface, or of the
// completion when it answers no request interface; "0x0" for none.
inline orx::AddressText RequestIdOf(IHttpRequestCompletion* completion) noexcept
{
    void* request = nullptr;
    if (completion &&
        orx::Succeeded(completion->QueryInterface(orx::IAsyncOperation::interface_id, &request)))
        static_cast<orx::IAsyncOperation*>(request)->Release();
    return orx::AddressText(request ? request : completion);
}

// The request of a handle in transfer, found through the completion the processor stored.
inline orx::AddressText RequestIdOf(CURL* easy) noexcept
{
    char* completion = nullptr;
    curl_easy_getinfo(easy, CURLINFO_PRIVATE, &completion);
    return RequestIdOf(reinterpret_cast<IHttpRequestCompletion*>(completion));
}

}  // namespace netloom
