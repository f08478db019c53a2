// The judge of the server certificates of a client's HTTPS requests.
#pragma once

#include "netloom/icertificate_handler.h"
#include "orx/iobject.h"

namespace netloom {

class ICertificateHandlerSettings : public orx::IObject {
public:
    static constexpr orx::iid_t interface_id = 0x96242397;

    // Null: curl and OpenSSL verify the server themselves.
    virtual orx::result_t SetCertificateHandler(ICertificateHandler* handler) = 0;

protected:
    ~ICertificateHandlerSettings() = default;
};

}  // namespace netloom
