/*
 * Encodes and decodes varints and raw byte runs, reporting a status with a byte count. The
 * encoders accept a null writer and then only measure, which lets a caller learn a length before
 * writing it. The decoders keep no state between calls, so a short input has to be presented again
 * from its start.
 */
#include "hvn/binary_coding.h"

#include <cstring>

using hvn::CodeResult;

namespace {

constexpr int kMaxVarintBytes = 10;

}  // namespace

CodeResult hvn_varint_encode(std::uint64_t value, hvn::WriteCallback writer, void* user_data)
{
    std::uint8_t bytes[kMaxVarintBytes];
    std::uint64_t count = 0;
    // The loop body runs at least once, so zero still takes one byte. 300 becomes AC 02: the low
    // seven bits with the continuation bit, then 2.
    do {
        std::uint8_t group = value & 0x7F;
        value >>= 7;
        if (value != 0)
            group |= 0x80;
        bytes[count++] = group;
    } while (value != 0);
    if (writer && writer(bytes, count, user_data) < 0)
        return CodeResult::Fail();
    return CodeResult::Done(count);
}

CodeResult hvn_varint_decode(std::uint64_t* value, const void* bytes, std::uint64_t length)
{
    if (!value || !bytes)
        return CodeResult::Fail();
    const auto* input = static_cast<const std::uint8_t*>(bytes);
    std::uint64_t result = 0;
    for (std::uint64_t i = 0; i < length; ++i) {
        // Groups beyond the 64th bit are dropped: only the low 64 bits are kept.
        if (i < kMaxVarintBytes)
            result |= std::uint64_t{input[i] & 0x7Fu} << (7 * i);
        if ((input[i] & 0x80) == 0) {
            *value = result;
            return CodeResult::Done(i + 1);
        }
    }
    return CodeResult::More(0);
}

CodeResult hvn_write_bytes(const void* bytes, std::uint64_t length, hvn::WriteCallback writer,
                           void* user_data)
{
    if (writer && writer(bytes, length, user_data) < 0)
        return CodeResult::Fail();
    return CodeResult::Done(length);
}

CodeResult hvn_decode_fixed_bytes(void* destination, std::uint64_t wanted, const void* source,
                                  std::uint64_t available, hvn_fixed_bytes_check check)
{
    if (!source || available == 0)
        return CodeResult::Fail();
    if (available < wanted)
        return CodeResult::More(0);
    // The copy comes before the check, so refused bytes have already replaced the destination and
    // are counted as consumed.
    std::memcpy(destination, source, wanted);
    if (check && check(destination) < 0)
        return CodeResult::Fail(wanted);
    return CodeResult::Done(wanted);
}
