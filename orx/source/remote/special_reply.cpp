/*
 * Writes a result code and the two halves of a handle as little-endian 32-bit words at offsets 0,
 * 4 and 8, replacing what the vector held.
 */
#include "special_reply.h"

#include "orx/exception_mapping.h"
#include "wire_words.h"

namespace orx {

result_t SetSpecialReply(vector_t<std::uint8_t>* reply, result_t result, Handle64 handle)
{
    return CallGuarded([&] {
        reply->resize(kSpecialReplySize);
        wire::StoreLe32(reply->data(), static_cast<std::uint32_t>(result));
        wire::StoreLe32(reply->data() + 4, HandleLow(handle));
        wire::StoreLe32(reply->data() + 8, HandleHigh(handle));
        return sOk;
    });
}

}  // namespace orx
