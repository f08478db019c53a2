/*
 * Builds a handle around a request and returns it in an owning smart pointer.
 */
#include "http_request_handle.h"

namespace netloom {

orx::objptr_t<HttpRequestHandle::Made> HttpRequestHandle::Create(HttpRequest::Made* request)
{
    orx::objptr_t<Made> handle;
    *handle.Ref() = orx::SimpleObjectFactory::New<HttpRequestHandle>(request);
    return handle;
}

}  // namespace netloom
