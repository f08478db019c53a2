// The digest that the databases list for the stand-in module, from libcrypto (link
// OpenSSL::Crypto): an MD5 that shares no code with the SDK's own.
#pragma once

#include <openssl/evp.h>

#include <string>

namespace heurap_standin {

// The MD5 of `bytes` in lower-case hexadecimal.
inline std::string Md5Of(const std::string& bytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_md5(), nullptr);
    static const char kHex[] = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < size; ++i) {
        text += kHex[digest[i] >> 4];
        text += kHex[digest[i] & 15];
    }
    return text;
}

}  // namespace heurap_standin
