// The result codes that the HTTP client adds to the framework's: failures of a transfer that
// callers tell apart. They have no texts of their own.
#pragma once

#include "orx/result_codes.h"

namespace netloom {

constexpr orx::result_t eHttpCaCertificateFileError = static_cast<orx::result_t>(0xA0010001u);
constexpr orx::result_t eHttpServerCertificateNotTrusted =
    static_cast<orx::result_t>(0xA0010002u);
constexpr orx::result_t eHttpBadUrl = static_cast<orx::result_t>(0xA0010003u);
constexpr orx::result_t eHttpProxyNotResolved = static_cast<orx::result_t>(0xA0010004u);
constexpr orx::result_t eHttpHostNotResolved = static_cast<orx::result_t>(0xA0010005u);
constexpr orx::result_t eHttpConnectFailed = static_cast<orx::result_t>(0xA0010006u);
constexpr orx::result_t eHttpTooManyRedirects = static_cast<orx::result_t>(0xA0010007u);
constexpr orx::result_t eHttpSslConnectError = static_cast<orx::result_t>(0xA0010008u);

}  // namespace netloom
