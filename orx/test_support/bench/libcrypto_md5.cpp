// The low-level digest calls go straight to libcrypto's block function; the EVP layer would add
// its per-digest provider work, which would raise the floor of small messages.
#define OPENSSL_SUPPRESS_DEPRECATED
#include "orx_bench/libcrypto_md5.h"

#include <openssl/md5.h>

namespace orx_bench {

std::array<std::uint8_t, 16> LibcryptoMd5(const void* data, std::size_t size)
{
    static_assert(MD5_DIGEST_LENGTH == 16);
    std::array<std::uint8_t, 16> digest;
    MD5_CTX context;
    MD5_Init(&context);
    MD5_Update(&context, data, size);
    MD5_Final(digest.data(), &context);
    return digest;
}

}  // namespace orx_bench
