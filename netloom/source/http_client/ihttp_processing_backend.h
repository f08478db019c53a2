// The transfer engine that every request of a client factory hands its easy handle to.
#pragma once

#include <curl/curl.h>

#include "ihttp_request_completion.h"
#include "orx/iobject.h"

namespace netloom {

class IHttpProcessingBackend : public orx::IObject {
public:
    static constexpr orx::iid_t interface_id = 0x1353B297;

    // Queues the prepared transfer; `completion` hears of its end. Throws
    // orx::CheckFailedException once the engine is stopping.
    virtual orx::result_t AddRequest(CURL* easy, IHttpRequestCompletion* completion) = 0;
    // Takes a queued transfer out and completes it as cancelled, on the caller's thread; an
    // unknown handle is ignored.
    virtual void RemoveRequest(CURL* easy) = 0;

protected:
    ~IHttpProcessingBackend() = default;
};

}  // namespace netloom
