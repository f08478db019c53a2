// The progress of an HTTP request, as its handle reports it.
#pragma once

#include <cstdint>

#include "netloom/http_records.h"
#include "orx/iobject.h"

namespace netloom {

class IHttpProgress : public orx::IObject {
public:
    static constexpr orx::iid_t interface_id = 0xC3C28966;

    // Copies the byte counts into *progress; 1 while the request has not ended, 0 afterwards.
    virtual std::uint8_t GetProgress(HttpProgressInfo* progress) = 0;

protected:
    ~IHttpProgress() = default;
};

}  // namespace netloom
