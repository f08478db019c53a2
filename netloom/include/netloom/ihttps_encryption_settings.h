// The cipher choice of a client's HTTPS requests.
#pragma once

#include "netloom/http_records.h"
#include "orx/iobject.h"

namespace netloom {

class IHttpsEncryptionSettings : public orx::IObject {
public:
    static constexpr orx::iid_t interface_id = 0x1274D98F;

    // The choices in order, each one of the known combinations; eInvalidArg for one that is
    // not, and the list in use stays. An empty list leaves the choice to libcurl.
    virtual orx::result_t SetCipherList(const HttpsEncryptionInfoList& ciphers) = 0;

protected:
    ~IHttpsEncryptionSettings() = default;
};

}  // namespace netloom
