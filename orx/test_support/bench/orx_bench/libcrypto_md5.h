// libcrypto's MD5, the digest of the benchmarks' floors: a well-kept implementation that shares
// no code with the system's own, so that a floor cannot hide what the system's MD5 costs.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace orx_bench {

std::array<std::uint8_t, 16> LibcryptoMd5(const void* data, std::size_t size);

}  // namespace orx_bench
