// The element of the cloud packets' digest lists: 16 raw bytes, no coding state. In a list it is
// written as its bytes alone; its text form cannot be read back.
#pragma once

#include <cstdint>

#include "hvn/binary_coding.h"
#include "hvn/element_coding.h"
#include "hvn/text_coding.h"

namespace hvn {

struct RAW_MD5Signature {
    static constexpr std::uint64_t kSize = 16;
    static constexpr const char* kElementName = "RAW_MD5Signature";

    std::uint8_t bytes[kSize] = {};
};

}  // namespace hvn

// The check of fixed-length digest bytes: every value is accepted.
int hvn_raw_check_accept(const void* destination);

namespace hvn {

template <>
struct Coding<RAW_MD5Signature> {
    static void Construct(void* where, const ZafAllocator*) { new (where) RAW_MD5Signature(); }
    static CodeResult Encode(const RAW_MD5Signature& value, WriteCallback writer, void* user_data)
    {
        return hvn_write_bytes(value.bytes, RAW_MD5Signature::kSize, writer, user_data);
    }
    // Taken when all 16 bytes are at hand; before that nothing is consumed.
    static CodeResult Decode(RAW_MD5Signature& value, const void* bytes, std::uint64_t length)
    {
        if (bytes && length == 0)
            return CodeResult::More(0);
        return hvn_decode_fixed_bytes(value.bytes, RAW_MD5Signature::kSize, bytes, length, hvn_raw_check_accept);
    }
    static CodeResult WriteXml(const RAW_MD5Signature& value, WriteCallback writer, void* user_data,
                               std::int32_t depth, const char* name)
    {
        return hvn_text_encode_raw(value.bytes, RAW_MD5Signature::kSize, writer, user_data, depth,
                                   name ? name : RAW_MD5Signature::kElementName);
    }
    static CodeResult WriteJson(const RAW_MD5Signature& value, WriteCallback writer, void* user_data,
                                std::int32_t depth, const char*)
    {
        return hvn_text_encode_notsupported(value.bytes, writer, user_data, depth, RAW_MD5Signature::kElementName);
    }
    static CodeResult ReadXml(RAW_MD5Signature&, const char*, std::uint64_t, std::int32_t, const char*)
    {
        return CodeResult::Fail();
    }
};

}  // namespace hvn
