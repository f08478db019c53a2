// The binary element coders of cloud records: base-128 varints (least significant group first)
// and raw byte runs.
#pragma once

#include <cstdint>

#include "hvn/code_result.h"

// At most ten bytes; handed to the writer in one call.
hvn::CodeResult hvn_varint_encode(std::uint64_t value, hvn::WriteCallback writer, void* user_data);
// Reads one varint, only when it is whole in the input ({1, 0} otherwise: present it again with
// more). Any number of continuation bytes is accepted; the low 64 bits are kept.
hvn::CodeResult hvn_varint_decode(std::uint64_t* value, const void* bytes, std::uint64_t length);

hvn::CodeResult hvn_write_bytes(const void* bytes, std::uint64_t length, hvn::WriteCallback writer,
                                void* user_data);

// Checks copied fixed-length bytes; a negative answer refuses them.
using hvn_fixed_bytes_check = int (*)(const void* destination);
// Copies `wanted` bytes when that many are available ({1, 0} when fewer, {-1, 0} for an empty
// or null source).
hvn::CodeResult hvn_decode_fixed_bytes(void* destination, std::uint64_t wanted, const void* source,
                                       std::uint64_t available, hvn_fixed_bytes_check check);
