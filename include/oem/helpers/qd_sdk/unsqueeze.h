// The SDK's reader of squeeze containers (magic "SQZE") already read into memory: one container
// to the bytes of the single file it holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace qd_sdk {

// Checks the header and the CRC-32 of the packed bytes, decodes the packed stream into `out`
// (resized to the unpacked size), undoes the scramble step and checks the file record. Returns
// the range of the file's data inside `out`, valid while `out` is not changed. Every failure
// throws orx::CheckFailedException (source "oem/helpers/qd_sdk/unsqueeze") with the reason;
// `out` may then hold partly decoded bytes. Nothing is traced.
std::pair<const std::uint8_t*, const std::uint8_t*> Unsqueeze(const std::uint8_t* data,
                                                              std::size_t size,
                                                              std::vector<std::uint8_t>& out);

}  // namespace qd_sdk
