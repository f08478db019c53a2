// The OpenSSL cipher-list words for the cipher choices of IHttpsEncryptionSettings.
#pragma once

#include "netloom/http_records.h"
#include "orx/basic_string.h"

namespace netloom {

// The OpenSSL name of one choice, or null when the combination is not known.
const char* CipherName(const HttpsEncryptionInfo& cipher) noexcept;

// "{DH,RSA,AES128,SHA}": the four ids by name, "Unk" for an unknown one.
orx::string8_t CipherIdsText(const HttpsEncryptionInfo& cipher);

}  // namespace netloom
