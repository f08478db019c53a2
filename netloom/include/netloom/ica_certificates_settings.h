// The CA certificates that a client's HTTPS requests trust besides a CA file.
#pragma once

#include "netloom/http_records.h"
#include "orx/iobject.h"

namespace netloom {

class ICaCertificatesSettings : public orx::IObject {
public:
    static constexpr orx::iid_t interface_id = 0xECAE8144;

    // Copies the certificates; they replace the earlier ones (an empty list clears them).
    virtual orx::result_t SetCaCertificates(const CaCertificateList& certificates) = 0;

protected:
    ~ICaCertificatesSettings() = default;
};

}  // namespace netloom
