// How the request processor reports the end of one transfer attempt to its request.
#pragma once

#include "netloom/http_records.h"
#include "orx/iobject.h"

namespace netloom {

class IHttpRequestCompletion : public orx::IObject {
public:
    static constexpr orx::iid_t interface_id = 0x2E37EDDE;

    // `result` is 0 when curl completed the transfer, whatever the HTTP status; `response`
    // belongs to the caller and lives for the call only.
    virtual orx::result_t OnComplete(orx::result_t result, HttpResponseParams* response) = 0;

protected:
    ~IHttpRequestCompletion() = default;
};

}  // namespace netloom
